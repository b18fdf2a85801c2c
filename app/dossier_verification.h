// The look at the chosen dossier before a run (conversion::check_old_dossier on a private copy)
// on a thread of its own, so that the wizard's last page stays responsive while a large dossier
// is read. The answer comes back on the interface thread and only for the latest request: a
// request that was superseded or stopped (the user left the page) never answers. Destroying the
// object stops the thread and waits for it, so no answer reaches a destroyed form.
#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <thread>

#include "conversion/pre_run_check.h"

namespace app {

// Looks at `dossier` (the user's file) and answers what it found; never raises. `stop` asks it
// to give up early (the answer is then dropped).
using DossierCheckFunction = std::function<conversion::PreRunCheck(
    const std::filesystem::path& dossier, std::stop_token stop)>;

// The wizard's look: a private copy in a workspace of its own, read by check_old_dossier; a
// dossier that cannot be read is a blocker.
conversion::PreRunCheck check_dossier_copy(const std::filesystem::path& dossier,
                                           std::stop_token stop);

class DossierVerification : public QObject {
 public:
  explicit DossierVerification(DossierCheckFunction check = check_dossier_copy);
  ~DossierVerification() override;
  DossierVerification(const DossierVerification&) = delete;
  DossierVerification& operator=(const DossierVerification&) = delete;

  // Takes effect from the next Start.
  void SetCheck(DossierCheckFunction check) { check_ = std::move(check); }

  // Looks at `dossier`, after stopping and waiting for a look still running; `done` gets the
  // answer on the interface thread.
  void Start(const std::filesystem::path& dossier,
             std::function<void(const conversion::PreRunCheck&)> done);
  // The running look will not answer; does not wait for its thread.
  void Stop();
  // Stops and waits for the thread, so that nothing else reads the engine meanwhile.
  void Wait();
  // Started, and neither answered nor stopped yet.
  bool Running() const { return running_; }

 private:
  DossierCheckFunction check_;
  std::function<void(const conversion::PreRunCheck&)> done_;
  std::uint64_t request_ = 0;  // the latest request; read and written on the interface thread
  bool running_ = false;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace app
