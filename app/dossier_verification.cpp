#include "app/dossier_verification.h"

#include <QMetaObject>
#include <exception>
#include <utility>

#include "conversion/run/workspace.h"
#include "platform/temp_file.h"

namespace app {

conversion::PreRunCheck check_dossier_copy(const std::filesystem::path& dossier,
                                           std::stop_token stop) {
  try {
    // The engine's open may write to what it opens: the look goes through a private copy.
    const conversion::run::Workspace workspace(platform::temp_folder());
    return conversion::check_old_dossier(workspace.PrivateCopy(dossier), std::move(stop));
  } catch (const conversion::PreRunCheckStopped&) {
    return {};  // nobody waits for this answer
  } catch (const std::exception& e) {
    return conversion::PreRunCheck{
        {"Le dossier " + dossier.string() + " n'a pas pu être lu : " + e.what()}, {}};
  }
}

DossierVerification::DossierVerification(DossierCheckFunction check) : check_(std::move(check)) {}

DossierVerification::~DossierVerification() {
  Wait();
}

void DossierVerification::Start(const std::filesystem::path& dossier,
                                std::function<void(const conversion::PreRunCheck&)> done) {
  Wait();
  const std::uint64_t request = ++request_;
  done_ = std::move(done);
  running_ = true;
  thread_ = std::jthread([this, check = check_, dossier, request](std::stop_token stop) {
    conversion::PreRunCheck found;
    try {
      found = check(dossier, stop);
    } catch (...) {
      // The look must answer something; an unexpected failure is said as a blocker.
      found.blockers.push_back("Le dossier " + dossier.string() + " n'a pas pu être lu.");
    }
    if (stop.stop_requested()) return;
    // Posted to this object: it is dropped if the object goes before the event is delivered.
    QMetaObject::invokeMethod(
        this,
        [this, request, found = std::move(found)] {
          if (request != request_ || !running_) return;
          running_ = false;
          if (done_) done_(found);
        },
        Qt::QueuedConnection);
  });
}

void DossierVerification::Stop() {
  ++request_;
  running_ = false;
  thread_.request_stop();
}

void DossierVerification::Wait() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace app
