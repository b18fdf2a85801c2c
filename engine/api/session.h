// Sessions: name spaces in which database components are found by their database name. The
// process-wide session list holds them, with the default session "Default" registered first;
// one process-wide lock (the session lock) guards the list, the components of every session and
// the opening and closing of connections.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vod {

class TVODDatabase;
class TVODDatabaseDataRegistry;
class TVODSessionList;

// What a session's notification event is told about its database components.
enum class TVODDatabaseNotification { Opened, Closing };

class TVODSession {
 public:
  // Registers the session in the process-wide session list.
  explicit TVODSession(std::string_view name = {});
  // Registers the session in list; the first one registered is the default.
  TVODSession(TVODSessionList& list, std::string_view name);
  // Frees the temporary components it made and unregisters; components still in the session
  // are left without one.
  ~TVODSession();
  TVODSession(const TVODSession&) = delete;
  TVODSession& operator=(const TVODSession&) = delete;

  const std::string& SessionName() const { return FSessionName; }
  // "Duplicate session name '%s'" when another session has the name.
  void SetSessionName(std::string_view name);
  bool IsDefault() const { return FDefault; }
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool value) { FKeepConnections = value; }

  // "Session name missing" without a name; any session first activates the default one.
  void Activate();
  bool Active() const { return FActive; }

  // The components of the session, in creation order.
  const std::vector<TVODDatabase*>& Databases() const { return FDatabases; }
  // The component whose database name equals name without regard to case.
  TVODDatabase* FindDatabase(std::string_view name) const;

  // A temporary component of that name, made for a dataset that names no component (silent,
  // keeping the session's connection setting); the session owns it.
  TVODDatabase& MakeTemporaryDatabase(std::string_view name);
  // Frees a temporary component the session made.
  void FreeTemporaryDatabase(TVODDatabase& database);

  // Told when a component of the session has opened its own connection, and when one is about
  // to close (before its datasets are closed). What it raises stops that open or close.
  std::function<void(TVODDatabase&, TVODDatabaseNotification)> OnDBNotify;

 private:
  friend class TVODDatabase;
  void AddDatabase(TVODDatabase& database);
  void RemoveDatabase(TVODDatabase& database);

  TVODSessionList& FList;
  std::string FSessionName;
  std::vector<TVODDatabase*> FDatabases;
  std::vector<std::unique_ptr<TVODDatabase>> FTemporaryDatabases;
  bool FDefault = false;
  bool FKeepConnections = true;
  bool FActive = false;
};

class TVODSessionList {
 public:
  // Lookups compare names without regard to case; an empty name is the default session.
  TVODSession* FindSession(std::string_view name);
  // As FindSession; a missing session raises "Invalid session name '%s'" (20002).
  TVODSession& GetSessionByName(std::string_view name);
  TVODSession& DefaultSession();
  const std::vector<TVODSession*>& List() const { return FSessions; }

  std::recursive_mutex& SessionLock() { return FSessionLock; }

 private:
  friend class TVODSession;
  std::recursive_mutex FSessionLock;
  std::vector<TVODSession*> FSessions;
};

// The engine's process-wide state, made on first use in this order: the database-data
// registry, the session list with the session lock, the default session "Default".
TVODDatabaseDataRegistry& DatabaseDataRegistry();
TVODSessionList& Sessions();
TVODSession& DefaultSession();

}  // namespace vod
