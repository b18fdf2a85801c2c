// Storing, changing and removing one record of a disk table with everything that goes with it:
// its blob values, its slot, an entry in every index, the MostUpdated block, and (unless a batch
// update runs or the session is in a transaction) the commit of the session's pages.
//
// All three run under the database's lock. When anything fails after the first page changed,
// the session's uncommitted pages are dropped and the table's counters read again, so that the
// table data and the file agree; the error then propagates.
#pragma once

#include <cstdint>

#include "engine/storage/page_item_id.h"

namespace vod {

class TVODDiskTableData;
class TVODTableDataClient;

struct TVODRecordChange {
  TVODDiskTableData& Table;
  TVODTableDataClient& Client;
  // The cursor runs a batch update: changes wait for its end.
  bool BatchUpdate = false;
};

// After the session's uncommitted pages were dropped: the counters as the file has them, with a
// table state never used before, so that no cursor takes a cache built on dropped pages for
// current.
void ReloadCountersAfterRollback(TVODDiskTableData& table, int32_t sessionID);

// Stores a memory record: its modified blob values are written (the record's references
// follow), the record takes a free slot (id answers it), every index gets its entry, the
// MostUpdated block is written and the changes applied. A failure raises; nothing stays stored.
void InsertTableRecord(const TVODRecordChange& change, uint8_t* record, TVODPageItemID& id);

// Replaces the record at id (oldRecord: as stored now) by newRecord. Only the indexes whose key
// changed are touched. False when no record is there any more.
bool UpdateTableRecord(const TVODRecordChange& change, const uint8_t* oldRecord, uint8_t* newRecord,
                       const TVODPageItemID& id);

// Removes the record at id (storedRecord: as stored now), its index entries and blob values.
// False when no record is there any more.
bool DeleteTableRecord(const TVODRecordChange& change, uint8_t* storedRecord,
                       const TVODPageItemID& id);

}  // namespace vod
