// Shared pieces of the run's tests: a view that records what the run shows and answers its
// questions, a database seam over plain files, and a scratch folder laid out like a user's
// (old dossier, template, target, temporary folder).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/run/conversion_run.h"
#include "platform/file.h"

namespace runtest {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every call as one line of text, so that tests compare sequences.
class RecordingView : public conversion::run::RunView {
 public:
  std::vector<std::string> calls;
  std::function<void()> on_messages;  // what a pressed button does inside ProcessMessages
  bool cancel_answer = true;
  int cancel_questions = 0;
  int cursor_depth = 0;
  std::vector<int> pauses;
  std::vector<std::string> errors;  // instruction | content

  void StepStarted(const conversion::run::StepInfo& step) override {
    calls.push_back("step " + std::to_string(step.number));
  }
  void RecordCount(std::int64_t maximum) override {
    calls.push_back("count " + std::to_string(maximum));
  }
  void RecordPosition(std::int64_t position) override {
    calls.push_back("position " + std::to_string(position));
  }
  void StepDone(int done) override { calls.push_back("done " + std::to_string(done)); }
  void EndTexts(std::string_view general, bool clear) override {
    general_text = general;
    step_text_cleared = clear;
  }
  void ProcessMessages() override {
    ++pumps;
    if (on_messages) on_messages();
  }
  void Pause(int ms) override { pauses.push_back(ms); }
  void WaitCursor(bool on) override { cursor_depth += on ? 1 : -1; }
  bool AskCancel() override {
    ++cancel_questions;
    return cancel_answer;
  }
  bool AskRepair(std::string_view) override { return false; }
  void ShowError(std::string_view instruction, std::string_view content) override {
    errors.push_back(std::string(instruction) + " | " + std::string(content));
  }

  std::string general_text;
  bool step_text_cleared = false;
  int pumps = 0;
};

// Databases over plain files: a "database" is a file starting with "DB"; the steps write to the
// destination by appending. Flush and close can be made to fail; the structural check fails a
// file that no longer starts with "DB".
class FileDatabases : public conversion::run::DatabaseOpener {
 public:
  struct Opened {
    std::string name;
    fs::path file;
    bool flushed = false, closed = false;
  };
  std::vector<std::shared_ptr<Opened>> opened;
  bool fail_flush = false, fail_close = false;

  std::unique_ptr<conversion::run::OpenDatabase> Open(std::string_view name, const fs::path& file,
                                                      conversion::run::RunView&) override {
    if (read_file(file).rfind("DB", 0) != 0) {
      throw std::runtime_error("not a database: " + file.string());
    }
    auto record = std::make_shared<Opened>(Opened{std::string(name), file});
    opened.push_back(record);
    return std::make_unique<Handle>(*this, record);
  }

  // A plain-file database is sound while it still starts with "DB" and is not marked damaged.
  std::vector<std::string> Check(const fs::path& file) override {
    const std::string bytes = read_file(file);
    if (bytes.find("#damaged") != std::string::npos) return {"damaged: " + file.string()};
    if (bytes.rfind("DB", 0) == 0) return {};
    return {"not a database: " + file.string()};
  }

  const Opened* Find(std::string_view name) const {
    for (const auto& o : opened) {
      if (o->name == name) return o.get();
    }
    return nullptr;
  }
  // What a step writes into the working copy.
  void Append(const std::string& bytes) {
    const Opened* destination = Find(conversion::run::kDestinationDatabase);
    if (!destination) throw std::logic_error("no destination open");
    std::ofstream(destination->file, std::ios::binary | std::ios::app) << bytes;
  }

 private:
  class Handle : public conversion::run::OpenDatabase {
   public:
    Handle(FileDatabases& owner, std::shared_ptr<Opened> record)
        : owner_(owner), record_(std::move(record)) {}
    bool ReadOnly() const override { return platform::is_read_only(record_->file); }
    void FlushBuffers() override {
      if (owner_.fail_flush) throw std::runtime_error("flush failed - Native error: 10000");
      record_->flushed = true;
    }
    void Close() override {
      if (owner_.fail_close) throw std::runtime_error("close failed");
      record_->closed = true;
    }

   private:
    FileDatabases& owner_;
    std::shared_ptr<Opened> record_;
  };
};

class FixedClock : public conversion::run::Clock {
 public:
  double Now() const override { return 46000.5; }
};

// A scratch folder: "Famille.tvx" (old dossier), the template, a target folder and the run's
// temporary folder, removed afterwards.
class Scratch {
 public:
  Scratch() {
    root = fs::temp_directory_path() /
           ("run_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
    fs::remove_all(root);
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "cible");
    write_file(old_dossier(), kOldBytes);
    write_file(template_file(), kTemplateBytes);
  }
  ~Scratch() {
    std::error_code ec;
    fs::permissions(root / "cible", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(template_file(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  static constexpr char kOldBytes[] = "DB old dossier \x01\x02\x03";
  static constexpr char kTemplateBytes[] = "DB template|";

  fs::path root;
  fs::path old_dossier() const { return root / "Famille.tvx"; }
  fs::path template_file() const { return root / "ConvTvx2Qztv.qzt"; }
  fs::path target() const { return root / "cible" / "Famille.tvd"; }
  fs::path temp() const { return root / "tmp"; }
  conversion::run::RunSettings settings() const {
    return {old_dossier(), target(), template_file(), temp()};
  }
  bool temp_is_empty() const { return fs::is_empty(temp()); }
  // Files of the target's folder, by name.
  std::vector<std::string> target_folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "cible")) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace runtest
