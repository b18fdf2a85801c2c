/*
 * Keeps the engine's process-wide state in one function-local static built on first use, and
 * implements sessions and their list. A session adds itself to its list in the constructor and
 * removes itself in the destructor, both under the list's recursive session lock. The same lock
 * guards registering, removing and finding databases. The first session registered in a list
 * becomes its default, and any other session activates that default before itself.
 */
#include "engine/api/session.h"

#include <algorithm>

#include "engine/api/database.h"
#include "engine/api/database_data_registry.h"
#include "engine/api/database_error.h"
#include "engine/api/sql/default_value_parser.h"
#include "engine/table/meta_object_def.h"

namespace vod {

namespace {

constexpr char kDefaultSessionName[] = "Default";

// The process-wide state in the order the engine sets it up; destroyed in reverse order.
struct EngineState {
  // Defaults of table definitions are read by the SQL layer from the start.
  EngineState() { SetDefaultValueParser(&SQLDefaultValueParser()); }
  TVODDatabaseDataRegistry Registry;
  TVODSessionList SessionList;
  // Members are built in declaration order, so the default session registers into the
  // already-built list and becomes its first entry.
  TVODSession Default{SessionList, kDefaultSessionName};
};

EngineState& State() {
  // Built once on first call with thread-safe initialisation; its members are destroyed at exit in
  // reverse order.
  static EngineState state;
  return state;
}

}  // namespace

TVODDatabaseDataRegistry& DatabaseDataRegistry() {
  return State().Registry;
}

TVODSessionList& Sessions() {
  return State().SessionList;
}

TVODSession& DefaultSession() {
  return State().Default;
}

TVODSession::TVODSession(std::string_view name) : TVODSession(Sessions(), name) {}

TVODSession::TVODSession(TVODSessionList& list, std::string_view name)
    : FList(list), FSessionName(name) {
  std::lock_guard lock(list.SessionLock());
  // Decided under the lock, so only the first session registered in a list gets the default flag.
  FDefault = list.FSessions.empty();
  // An empty name skips the check: FindSession returns the default session for it, not a
  // duplicate.
  if (!FSessionName.empty() && list.FindSession(FSessionName) != nullptr)
    RaiseDatabaseErrorFmt({}, "Duplicate session name '%s'", FSessionName);
  list.FSessions.push_back(this);
}

TVODSession::~TVODSession() {
  std::lock_guard lock(FList.SessionLock());
  // Temporary databases are freed first; the remaining components then have their session pointer
  // cleared so none refers to this session after it is gone.
  FTemporaryDatabases.clear();
  for (TVODDatabase* database : FDatabases) database->FSession = nullptr;
  std::erase(FList.FSessions, this);
}

void TVODSession::SetSessionName(std::string_view name) {
  std::lock_guard lock(FList.SessionLock());
  const TVODSession* other = FList.FindSession(name);
  // Renaming a session to its own name, or to an empty one, passes the check.
  if (!name.empty() && other != nullptr && other != this)
    RaiseDatabaseErrorFmt({}, "Duplicate session name '%s'", std::string(name));
  FSessionName = std::string(name);
}

void TVODSession::Activate() {
  if (FActive) return;
  if (FSessionName.empty()) RaiseDatabaseError({}, "Session name missing");
  // The default session skips this, so the recursion ends after one level.
  if (!FDefault) FList.DefaultSession().Activate();
  FActive = true;
}

TVODDatabase* TVODSession::FindDatabase(std::string_view name) const {
  std::lock_guard lock(FList.SessionLock());
  for (TVODDatabase* database : FDatabases)
    if (SameName(database->DatabaseName(), name)) return database;
  return nullptr;
}

TVODDatabase& TVODSession::MakeTemporaryDatabase(std::string_view name) {
  std::lock_guard lock(FList.SessionLock());
  auto database = std::make_unique<TVODDatabase>(this);
  database->FTemporary = true;
  database->SetDatabaseName(name);
  database->SetKeepConnection(FKeepConnections);
  database->SetSilentMode(true);
  FTemporaryDatabases.push_back(std::move(database));
  return *FTemporaryDatabases.back();
}

void TVODSession::FreeTemporaryDatabase(TVODDatabase& database) {
  std::lock_guard lock(FList.SessionLock());
  std::erase_if(FTemporaryDatabases, [&](const auto& item) { return item.get() == &database; });
}

void TVODSession::AddDatabase(TVODDatabase& database) {
  std::lock_guard lock(FList.SessionLock());
  FDatabases.push_back(&database);
}

void TVODSession::RemoveDatabase(TVODDatabase& database) {
  std::lock_guard lock(FList.SessionLock());
  std::erase(FDatabases, &database);
}

TVODSession* TVODSessionList::FindSession(std::string_view name) {
  std::lock_guard lock(FSessionLock);
  // An empty name stands for the default; with no sessions registered it returns null instead of
  // letting DefaultSession raise.
  if (name.empty()) return FSessions.empty() ? nullptr : &DefaultSession();
  for (TVODSession* session : FSessions)
    if (SameName(session->SessionName(), name)) return session;
  return nullptr;
}

TVODSession& TVODSessionList::GetSessionByName(std::string_view name) {
  TVODSession* session = FindSession(name);
  if (session == nullptr) RaiseVOD(20002, "Invalid session name '%s'", std::string(name));
  return *session;
}

TVODSession& TVODSessionList::DefaultSession() {
  // The mutex is recursive, so FindSession can call this while already holding the lock.
  std::lock_guard lock(FSessionLock);
  const auto it = std::find_if(FSessions.begin(), FSessions.end(),
                               [](const TVODSession* session) { return session->IsDefault(); });
  if (it == FSessions.end()) RaiseVOD(20002, "Invalid session name '%s'", std::string());
  return **it;
}

}  // namespace vod
