// The command-line schedule: building the upload list, placing synchronizations in time, waiting
// for them and taking over a changed profile.
#include "sync/client/schedule/util_schedule.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "config/connection_strings/keyword_slots.h"
#include "config/options/value_parsers.h"
#include "locale/datetime/jdate.h"
#include "locale/datetime/picture.h"
#include "locale/datetime/schedule.h"
#include "locale/messages/format.h"
#include "locale/messages/lang_string.h"
#include "messages/sync.h"
#include "sql/option_values.h"
#include "sync/client/schedule/schedule_services.h"
#include "sync/local/options/secret_masking.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr uint32_t kDefaultScanPeriod = 60;  // seconds
// Long waits are cut into pieces of this length and the clock is read again after each, so a
// changed system clock is noticed within five minutes.
constexpr uint32_t kLongestSleep = 300;      // seconds
constexpr uint32_t kRandomMax = 2147483647;
constexpr int64_t kMicrosPerSecond = 1000000;
// In an a_timestamp, date counts minutes and seconds counts the microseconds within that minute;
// the helpers below depend on this.
constexpr int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;

// Strict, so equal times are not before each other; insertNode relies on that to keep entries of
// the same time in the order they came.
bool Before(a_timestamp a, a_timestamp b) {
  return a.date != b.date ? a.date < b.date : a.seconds < b.seconds;
}

// Microseconds from `from` to `to`; negative when `to` has passed.
int64_t MicrosBetween(a_timestamp from, a_timestamp to) {
  // Widened to 64 bits before subtracting, so a passed time comes out negative instead of
  // wrapping. From {10, 59000000} to {11, 1000000} it is 60000000 + 1000000 - 59000000, which is 2
  // seconds.
  return (int64_t{to.date} - int64_t{from.date}) * kMicrosPerMinute + int64_t{to.seconds} -
         int64_t{from.seconds};
}

// Carries whole minutes into date: {10, 50000000} plus 75 seconds is 125000000 microseconds,
// giving {12, 5000000}.
a_timestamp AddSeconds(a_timestamp time, uint32_t seconds) {
  const int64_t micros = int64_t{time.seconds} + int64_t{seconds} * kMicrosPerSecond;
  return {static_cast<a_date>(time.date + micros / kMicrosPerMinute),
          static_cast<uint32_t>(micros % kMicrosPerMinute)};
}

bool SameText(const std::optional<std::string>& a, const char* b) {
  // An absent text matches just another absent one, not an empty one.
  if (!a || !b) return !a && !b;
  return strcasecmp(a->c_str(), b) == 0;
}

std::optional<std::string> Copy(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

// Judged by the first entry alone; an upload without entries or without a resolved row is not log
// scanned.
bool IsLogScanned(const UploadItem& upld) {
  return !upld.Entries().empty() && upld.Entries().front().subscription &&
         upld.Entries().front().subscription->_syncType == ST_LOGSCAN;
}

const a_jdate_langstrings& DateNames() {
  const a_jdate_langstring_set& set = OSJDate.languages();
  return set._nlang > 0 ? *set._lang[0] : JDT_english_langstrings;
}

}  // namespace

SyncUtilSchedule::SyncUtilSchedule(ScheduleEngine& engine, ScheduleHooks& hooks,
                                   ScheduleDefinitions& defs, const DbsyncStartupCmd& cmd)
    : SyncBaseSchedule(engine, hooks, defs, cmd), _nextUpLdItem(_upLdList.end()) {
  // Seeded with the part of the current second in microseconds. The generator sits behind a shared
  // pointer so that copies of the callable continue one sequence instead of repeating it.
  auto generator = std::make_shared<std::minstd_rand>(engine.Now().seconds % 1000000);
  _random = [generator] { return static_cast<uint32_t>((*generator)() % (kRandomMax + 1u)); };
}

SyncUtilSchedule::~SyncUtilSchedule() { FreeStringParms(_schedParms); }

// ---- The upload list ----

uint16_t SyncUtilSchedule::buildUpload(const a_syncpub* def, UploadList::iterator where) {
  auto upld = std::make_unique<UtilUploadItem>();
  const uint32_t rows = _curSyncCmd->est_upld_row_cnt;
  uint16_t rc;
  // A definition that names subscriptions wins over its publication names. Without any definition
  // the upload is inferred from the user name alone.
  if (def && def->subscription) {
    rc = upld->Init(def->subscription, def->ext_opt, *_defs, rows);
    upld->_defSubNames = Copy(def->subscription);
  } else {
    rc = upld->Init(def ? def->pub_name : nullptr, _curSyncCmd->user_name,
                    def ? def->ext_opt : nullptr, *_defs, rows);
    // The text of the definition is kept as written, because resolving may replace the item's user
    // and names with those of the rows, and findUploadItem must later match a reread profile
    // against the original text.
    upld->_defPubNames = Copy(def ? def->pub_name : nullptr);
    upld->_defUser = Copy(_curSyncCmd->user_name);
  }
  if (rc == 0) _upLdList.insert(where, std::move(upld));
  return rc;
}

uint16_t SyncUtilSchedule::fillUpldList() {
  // When a download file is applied, its publications form the single upload and the upload
  // definitions of the command are not looked at. The local def and pubs may end with this block
  // because the item copies the names.
  if (_curSyncCmd->apply_dnld_file) {
    std::string pubs;
    if (!_engine->SyncReadDnldFilePubs(pubs)) return 1;
    a_syncpub def{nullptr, pubs.data(), nullptr, nullptr};
    return buildUpload(&def, _upLdList.end());
  }
  if (!uploadDefs()) return buildUpload(nullptr, _upLdList.end());
  for (const a_syncpub* def = uploadDefs(); def; def = def->next) {
    if (uint16_t rc = buildUpload(def, _upLdList.end())) return rc;
  }
  return 0;
}

// One scan of the log must serve every upload, so all need the same remote user, and at least one
// upload must be log scanned at all. An empty list gives false.
bool SyncUtilSchedule::canHover() const {
  bool logScanned = false;
  for (const auto& upld : _upLdList) {
    const char* first = _upLdList.front()->GetTVUser();
    const char* user = upld->GetTVUser();
    if (!first || !user ? first != user : strcasecmp(first, user) != 0) return false;
    logScanned = logScanned || IsLogScanned(*upld);
  }
  return logScanned;
}

// Looks at the schedule and not at the upload list: an upload that has run for the last time
// remains in _upLdList but needs no more scanning.
bool SyncUtilSchedule::hasLogScanUpload() const {
  return std::any_of(_schedList.begin(), _schedList.end(),
                     [](const ScheduleItem& item) { return IsLogScanned(*item._uploadItem); });
}

uint16_t SyncUtilSchedule::Init(DbsyncMain* syncMain, HookObject* hooks, bool& abort,
                                DbsyncSyncCmd* syncOpts) {
  SyncBaseSchedule::Init(syncMain, hooks, abort, syncOpts);
  _curSyncCmd = syncOpts;
  _hovering = true;
  if (_cmd->sync_profile) {
    _lastSyncProfileCmd = getSyncProfile(_cmd->sync_profile);
    if (!_lastSyncProfileCmd) return 1;
    if (uint16_t rc =
            parseSyncCmd(*_lastSyncProfileCmd, _lastSyncProfileData, _syncProfile, false)) {
      return rc;
    }
    // The command line is laid over the profile, so its set options win. From here on _curSyncCmd
    // points at the member, and a profile reread later takes effect through the same pointer.
    OverlaySyncCmd(_syncProfile, *syncOpts);
    _curSyncCmd = &_syncProfile;
  }
  if (uint16_t rc = fillUpldList()) return rc;
  for (auto& upld : _upLdList) {
    // Must precede schedulePublication, whose abort hook call reports the upload set here.
    _hooks->SetUploadInfo(upld.get(), _curSyncCmd, &_schedParms);
    uint16_t rc = schedulePublication(*upld, true, abort);
    // An abort can come with exit code 0, so callers have to look at both.
    if (rc != 0 || abort) return rc;
  }
  // The polling options are read from _schedParms as the last schedulePublication call left them.
  // Hovering goes off by startup option or extended option; otherwise canHover decides. The period
  // comes from the command line if nonzero, then from the extended option, else it is 60 seconds.
  std::optional<bool> hover;
  if (_cmd->ignore_hovering) hover = false;
  if (!hover && _schedParms.has(dbt_key::kDisablePolling) &&
      ProcessYesOrNo(_schedParms.get(dbt_key::kDisablePolling).c_str())) {
    hover = false;
  }
  _hovering = hover ? *hover : canHover();
  if (_cmd->hovering_frequency != 0) {
    _logScanPeriod = _cmd->hovering_frequency;
  } else if (_schedParms.has(dbt_key::kPollingPeriod)) {
    if (!ParseTimeValue(_schedParms.get(dbt_key::kPollingPeriod), _logScanPeriod)) return 1;
  } else {
    _logScanPeriod = kDefaultScanPeriod;
  }
  return 0;
}

ScheduledUpload* SyncUtilSchedule::GetFirstScheduledUpload() {
  _nextUpLdItem = _upLdList.begin();
  return GetNextScheduledUpload();
}

ScheduledUpload* SyncUtilSchedule::GetNextScheduledUpload() {
  while (_nextUpLdItem != _upLdList.end()) {
    // The cursor moves on before the item is returned. Uploads whose subscriptions are gone after
    // a reload are skipped here until WaitForNextSync drops them.
    UtilUploadItem* upld = (_nextUpLdItem++)->get();
    if (upld->SubsResolved()) return upld;
  }
  return nullptr;
}

// ---- Placing synchronizations ----

void SyncUtilSchedule::insertNode(ScheduleItem item) {
  // The entry goes before the first strictly later one, so the front is always due next and equal
  // times keep their order: a 0 inserted into 0, 0, 50 becomes the third.
  auto later = std::find_if(_schedList.begin(), _schedList.end(),
                            [&](const ScheduleItem& e) { return Before(item._time, e._time); });
  _schedList.insert(later, item);
}

void SyncUtilSchedule::scheduleSync(UtilUploadItem& upld, a_timestamp time, bool hasSchedOp) {
  ScheduleItem item;
  item._time = time;
  item._uploadItem = &upld;
  item._hasSchedOp = hasSchedOp;
  insertNode(item);
}

// The new time counts from now and not from the old time. The entry is copied before the pop and
// sorted in again, so another upload that is due sooner moves ahead of it.
void SyncUtilSchedule::scheduleDelay(uint32_t delay, uint32_t maxDelay, uint32_t totalDelay) {
  ScheduleItem item = _schedList.front();
  item._time = AddSeconds(_engine->Now(), delay);
  item._maxDelay = maxDelay;
  item._totalDelay = totalDelay + delay;
  _schedList.pop_front();
  insertNode(item);
}

uint16_t SyncUtilSchedule::schedulePublication(UtilUploadItem& upld, bool first_schedule,
                                               bool& abort) {
  // The extended-option hook is not called at this stage; WaitForNextSync parses again with the
  // hook just before the synchronization.
  if (uint16_t rc = parseOptions(upld, *_curSyncCmd, upld.GetExtOpts(), false, _schedParms)) {
    return rc;
  }
  bool scheduled = false;
  if (_curSyncCmd->apply_dnld_file || _curSyncCmd->create_dnld_file) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1273, msg::kSyncFileNotScheduled);
  } else if (_curSyncCmd->ping) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1305, msg::kSyncPingNotScheduled);
  } else {
    // When the extended option is present it decides in both directions, even against the
    // command's flag.
    const bool ignore = _schedParms.has(dbt_key::kIgnoreScheduling)
                            ? ProcessYesOrNo(_schedParms.get(dbt_key::kIgnoreScheduling).c_str())
                            : _curSyncCmd->ignore_scheduling;
    scheduled = !ignore && _schedParms.has(dbt_key::kSchedule);
  }
  if (!scheduled) {
    // An upload without a schedule runs once: it gets time 0, which is due immediately, and when
    // NextPublication comes back for it nothing is added, so the list can run empty.
    if (!first_schedule) return 0;
    scheduleSync(upld, {0, 0}, false);
    return _hooks->CallAbortHook(abort);
  }
  // Planning starts no earlier than the end of the window already used, so a synchronization that
  // finishes early in its window does not run a second time in it.
  const a_date now = std::max(_engine->Now().date, upld._endCurSyncPeriod);
  const std::optional<Schedule> schedule = parseSchedule(OSJDate.languages(), OSJDate.collation(),
                                                         _schedParms.get(dbt_key::kSchedule), now);
  if (!schedule) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncScheduleBad, 1090);
    return 255;
  }
  if (schedule->is_every) {
    upld._endCurSyncPeriod = 0;
    const bool infinite = schedule->begin_offset == Schedule::kInfinite;
    const bool noSyncOnStartup = _schedParms.has(dbt_key::kNoSyncOnStartup) &&
                                 ProcessYesOrNo(_schedParms.get(dbt_key::kNoSyncOnStartup).c_str());
    // With this option the period counts from this call, otherwise from the start that
    // BeginningSync recorded.
    if (noSyncOnStartup) upld._lastSyncTime = now;
    // The synchronization at once belongs to the period too: the next one follows it, so the
    // schedule is not done after it and a hovering scan is kept across it.
    if (first_schedule && !noSyncOnStartup) {
      scheduleSync(upld, {0, 0}, true);
    } else {
      // With a last start at minute 1000 and a period of 30 the next one is at 1030. If the
      // synchronization lasted until 1040, that time has passed and the next follows at once. An
      // infinite period waits for a request.
      const a_date at = infinite ? kNeverMinute : upld._lastSyncTime + schedule->begin_offset;
      scheduleSync(upld, {at, 0}, true);
    }
  } else {
    // Guards the unsigned subtraction: an end that is not after the beginning gives width 0, and
    // the synchronization falls on the beginning.
    const uint32_t width = schedule->end_offset > schedule->begin_offset
                               ? schedule->end_offset - schedule->begin_offset
                               : 0;
    // Scales the random number to the window, in 64 bits because the product exceeds 32. With
    // width 60, a value of 1073741824 gives minute 30.
    const uint32_t pick = static_cast<uint32_t>(uint64_t{_random()} * width / kRandomMax);
    scheduleSync(upld, {now + schedule->begin_offset + std::min(pick, width), 0}, true);
    // For now 600 and offsets 30 to 90, the synchronization falls between 630 and 690, and the
    // next planning starts at 691.
    upld._endCurSyncPeriod = now + schedule->end_offset + 1;
  }
  return _hooks->CallAbortHook(abort);
}

// Valid while the running upload is still at the front, so before NextPublication. An entry with a
// schedule will be placed again and so is not the last.
bool SyncUtilSchedule::DoneAfterThisSync() {
  return _schedList.size() == 1 && !_schedList.front()._hasSchedOp;
}

void SyncUtilSchedule::BeginningSync() {
  // Records the start at the front entry, the upload that WaitForNextSync handed out; periodic
  // schedules count from it.
  if (!_schedList.empty()) _schedList.front()._uploadItem->_lastSyncTime = _engine->Now().date;
}

void SyncUtilSchedule::RestartingSync() {
  if (_schedList.empty()) return;
  // The same upload stays at the front, and the delay tallied for its earlier attempt no longer
  // counts against the repeated one.
  _schedList.front()._maxDelay = kNoMaxDelay;
  _schedList.front()._totalDelay = 0;
}

uint16_t SyncUtilSchedule::NextPublication(bool& abort) {
  if (_schedList.empty()) return 1;
  UtilUploadItem* upld = _schedList.front()._uploadItem;
  // The entry goes, but the upload itself is owned by _upLdList, so the pointer taken above stays
  // valid for placing it again.
  _schedList.pop_front();
  const uint16_t rc = schedulePublication(*upld, false, abort);
  // Scanning can only be switched off here: once no scheduled upload needs the log, it stays off.
  if (_hovering) _hovering = hasLogScanUpload();
  return rc;
}

// ---- Waiting ----

// Sleeps up to `seconds`, showing the range on the indicator; 0 only looks at the host's requests.
// False at shutdown; `done` when the host asked for a synchronization now.
bool SyncUtilSchedule::sleepPart(uint32_t seconds, bool& done) {
  if (seconds > 0) SyncOutput::SetProgress(0, seconds);
  switch (_engine->SleepForSeconds(seconds)) {
    case SleepResult::kShutdown:
      // Lets WaitForNextSync tell this stop from a failed log poll, since both reach it as false.
      _stoppedWhileIdle = true;
      return false;
    case SleepResult::kSyncNow:
      done = true;
      return true;
    case SleepResult::kSlept:
      return true;
  }
  return true;
}

// True means the time has come or the host wants a synchronization now; false means shutdown. With
// 700.4 seconds left it sleeps 300, 300 and 100 seconds and then delays about 400 milliseconds.
bool SyncUtilSchedule::pauseTill(a_timestamp target) {
  while (true) {
    const int64_t left = MicrosBetween(_engine->Now(), target);
    if (left <= 0) return true;
    const int64_t seconds = left / kMicrosPerSecond;
    bool done = false;
    if (seconds == 0) {
      // The last part of a second is waited with a plain delay; the host's stop or its call for a
      // synchronization in that moment is looked at before the wait ends, as after a sleep.
      _engine->DelayMilliseconds(static_cast<uint32_t>((left + 999) / 1000));
      if (!sleepPart(0, done)) return false;
      if (done) return true;
      continue;
    }
    if (!sleepPart(static_cast<uint32_t>(std::min<int64_t>(seconds, kLongestSleep)), done)) {
      return false;
    }
    if (done) return true;
  }
}

bool SyncUtilSchedule::hoveringLogScan(a_timestamp target) {
  bool firstPoll = true;
  const std::string progress = OSLangString.GetString(msg::kSyncScanningWhileWaiting);
  while (true) {
    // The polling period counts from the start of the poll, so the time the poll takes is
    // deducted: with a period of 60 seconds and a poll of 12, the sleep is 48.
    const a_timestamp start = _engine->Now();
    if (MicrosBetween(start, target) <= 0) return true;
    // Set by the poll when it wants no more scans during this wait; the remaining time is then
    // only slept.
    if (_disableHovering) return pauseTill(target);
    // Returns false with _stoppedWhileIdle still unset, which WaitForNextSync turns into exit code
    // 1.
    if (!_engine->ScanLogPoll(firstPoll, _disableHovering, *_curSyncCmd)) return false;
    firstPoll = false;
    const a_timestamp now = _engine->Now();
    const int64_t left = MicrosBetween(now, target);
    if (left <= 0) return true;
    const int64_t periodLeft =
        int64_t{_logScanPeriod} * kMicrosPerSecond - MicrosBetween(start, now);
    // A poll that took the whole period leaves the rest of the wait without polls.
    if (periodLeft <= 0) return pauseTill(target);
    const int64_t seconds = std::min(left, periodLeft) / kMicrosPerSecond;
    bool done = false;
    if (seconds == 0) {
      // Less than a second to the next poll: with a short period that is every pause, so the
      // host's stop and its call for a synchronization are looked at here too.
      _engine->DelayMilliseconds(static_cast<uint32_t>((std::min(left, periodLeft) + 999) / 1000));
      if (!sleepPart(0, done)) return false;
      if (done) return true;
      continue;
    }
    SyncOutput::SetProgressMsg(progress.c_str());
    if (!sleepPart(static_cast<uint32_t>(std::min<int64_t>(seconds, kLongestSleep)), done)) {
      return false;
    }
    if (done) return true;
  }
}

void SyncUtilSchedule::reportWait(const ScheduleItem& head) {
  // An entry that waits for a request has no time to show.
  if (head._time.date == kNeverMinute) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1071, msg::kSyncWaitingForRequest);
    return;
  }
  // The picture is 17 characters long, and the eighteenth byte stays zero.
  char buffer[18] = {};
  const size_t length = timetostring_ex(timestamptotime(head._time), std::span<char>(buffer, 17),
                                        "Mmm dd hh:nn:ssaa", DateNames(), OSJDate.collation());
  const std::string when(buffer, length);
  const std::string text = FormatText(OSLangString.GetString(msg::kSyncNextSyncAt), when);
  SyncOutput::SetProgressMsg(text.c_str());
  SyncOutput::OutputMsgByID(DMT_MSG, 1070, msg::kSyncNextSyncAt, when);
}

uint16_t SyncUtilSchedule::processDelayHook(bool& rescheduled, bool& abort) {
  rescheduled = false;
  if (uint16_t rc = _hooks->CallAbortHook(abort)) return rc;
  // Exit code 0 with abort set; the caller checks both before going on.
  if (abort) return 0;
  uint32_t delay = 0;
  uint32_t maxDelay = 0;
  if (!_hooks->CallDelayHook(delay, maxDelay)) return 1;
  const ScheduleItem& head = _schedList.front();
  // The hook may lower the maximum below what was delayed already: then nothing is left.
  const uint32_t remaining = maxDelay > head._totalDelay ? maxDelay - head._totalDelay : 0;
  // With a maximum of 100, 80 delayed already and 50 asked for, 20 remain. The total then reaches
  // 100, and the test in WaitForNextSync does not ask the hook again.
  delay = std::min(delay, remaining);
  if (delay == 0) return 0;
  SyncOutput::OutputMsgByID(DMT_MSG, 1073, msg::kSyncDelayedByHook, delay,
                            "sp_hook_dbtvsync_delay");
  // The head reference dies inside this call, which is why the values are passed by copy and head
  // is not used afterwards.
  scheduleDelay(delay, maxDelay, head._totalDelay);
  rescheduled = true;
  return 0;
}

void SyncUtilSchedule::deleteUpload(UtilUploadItem* upld) {
  // Schedule entries hold plain pointers to the upload, so they must go before it is destroyed.
  _schedList.remove_if([&](const ScheduleItem& item) { return item._uploadItem == upld; });
  auto it = std::find_if(_upLdList.begin(), _upLdList.end(),
                         [&](const auto& item) { return item.get() == upld; });
  if (it == _upLdList.end()) return;
  // Moves the cursor off the element about to be erased; otherwise a walk with
  // GetNextScheduledUpload would continue on a dead iterator.
  if (_nextUpLdItem == it) ++_nextUpLdItem;
  _upLdList.erase(it);
}

void SyncUtilSchedule::handleDroppedSub() {
  UtilUploadItem* upld = _schedList.front()._uploadItem;
  // The name points into the upload, so the warning has to precede deleteUpload. An upload named
  // by publication gives null here; its failed lookup was already warned about by
  // InferSubscription.
  if (const char* name = upld->FirstUnresolvedSubName()) {
    SyncOutput::OutputMsgByID(DMT_WARNING, 1219, msg::kSyncUploadDropped, name);
  }
  deleteUpload(upld);
  if (_hovering) _hovering = hasLogScanUpload();
}

uint16_t SyncUtilSchedule::readSyncProfile(bool& changed) {
  changed = false;
  SyncOutput::OutputMsgByID(DMT_MSG, 1356, msg::kSyncProfileReading, _cmd->sync_profile);
  std::optional<std::string> text = getSyncProfile(_cmd->sync_profile);
  uint16_t rc = 1;
  if (text) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1354, msg::kSyncProfileText,
                              _cmd->hide_tv_pwd ? MaskOptionSecrets(*text) : *text);
    // Unchanged text leaves the uploads, their times and the options as they are.
    if (_lastSyncProfileCmd == text) return 0;
    _lastSyncProfileCmd = std::move(text);
    rc = parseSyncCmd(*_lastSyncProfileCmd, _lastSyncProfileData, _syncProfile, false);
    if (rc == 0) {
      // Parsing has overwritten the whole record, so the command line must be laid over it again,
      // as in Init.
      OverlaySyncCmd(_syncProfile, *_syncCmd);
      changed = true;
      return 0;
    }
  }
  // Reached when the profile is missing, unreadable or does not parse. The entries are cleared
  // before the uploads they point to, and an empty schedule makes a later WaitForNextSync end with
  // 1.
  _schedList.clear();
  _nextUpLdItem = _upLdList.end();
  _upLdList.clear();
  return rc;
}

UtilUploadItem* SyncUtilSchedule::findUploadItem(const char* subNames, const char* pubNames,
                                                 const char* userName) {
  for (auto& upld : _upLdList) {
    // Subscription definitions match by their subscription text alone, others by user and
    // publication text together. Whole texts are compared without regard to case, so "p1,p2" does
    // not match "p2,p1".
    if (subNames) {
      if (SameText(upld->_defSubNames, subNames)) return upld.get();
    } else if (!upld->_defSubNames && SameText(upld->_defUser, userName) &&
               SameText(upld->_defPubNames, pubNames)) {
      return upld.get();
    }
  }
  return nullptr;
}

uint16_t SyncUtilSchedule::handleUploadChange(bool& abort, bool& rescan) {
  // Marks and sweeps: all marks are cleared, matches are marked again, and what stays unmarked is
  // deleted. Matched uploads keep their place in the schedule and their last start time.
  for (auto& upld : _upLdList) upld->_inCmdLine = false;
  const a_syncpub* first = uploadDefs();
  // A profile without upload definitions still takes one turn with a null def, matching the single
  // inferred upload that fillUpldList builds in that case.
  for (const a_syncpub* def = first; def || first == nullptr; def = def ? def->next : nullptr) {
    UtilUploadItem* match = findUploadItem(def ? def->subscription : nullptr,
                                           def ? def->pub_name : nullptr, _curSyncCmd->user_name);
    if (match) {
      match->_inCmdLine = true;
      match->SetExtOpts(def ? def->ext_opt : nullptr);
    } else {
      // Inserted at the beginning so that front() below is the new item. It is not marked here, so
      // the sweep relies on _inCmdLine starting out true.
      if (uint16_t rc = buildUpload(def, _upLdList.begin())) return rc;
      rescan = true;
      uint16_t rc = schedulePublication(*_upLdList.front(), true, abort);
      if (rc != 0 || abort) return rc;
    }
    if (!def) break;
  }
  // Collected first, because deleteUpload erases from the list that this loop walks.
  std::vector<UtilUploadItem*> dropped;
  for (auto& upld : _upLdList) {
    if (!upld->_inCmdLine) dropped.push_back(upld.get());
  }
  for (UtilUploadItem* upld : dropped) {
    deleteUpload(upld);
    rescan = true;
  }
  return 0;
}

// A reload hands out new subscription rows, whether or not the subscriptions changed (a new
// remote-user row is enough to move them). Every upload takes its rows again, and the worker
// rebuilds its upload data from them, which the log rescan does.
uint16_t SyncUtilSchedule::reloadDefinitions(bool& force_log_rescan) {
  if (!_defs->ReloadSyncInfo()) return 1;
  if (int rc = _defs->GetErrorAsExitCode()) return static_cast<uint16_t>(rc);
  force_log_rescan = true;
  // The results are ignored on purpose: an upload that lost its subscription is dropped by
  // WaitForNextSync when it reaches the front.
  for (auto& upld : _upLdList) upld->ResolveSubscriptions(*_defs, true);
  return 0;
}

uint16_t SyncUtilSchedule::WaitForNextSync(ScheduledUpload*& upLd, bool reloadSchema, bool& abort,
                                           uint16_t& /*last_rc*/, DbsyncSyncCmd*& syncCmd,
                                           bool& force_log_rescan) {
  force_log_rescan = false;
  abort = false;
  syncCmd = _curSyncCmd;
  upLd = nullptr;
  _stoppedWhileIdle = false;
  bool reloadAgain = false;
  uint16_t rc = 0;
  // Each turn takes the front entry from waiting to final checks. It starts over when that upload
  // was dropped or delayed, since another may then be due first; every other outcome breaks out to
  // the common ending.
  while (true) {
    if (_schedList.empty()) {
      _hooks->DisableExitCodeHook();
      upLd = nullptr;
      rc = 1;
      break;
    }
    UtilUploadItem* candidate = _schedList.front()._uploadItem;
    upLd = candidate;
    const a_timestamp head = _schedList.front()._time;
    const a_timestamp now = _engine->Now();
    const bool future = Before(now, head);
    // The connection is given up for waits reaching more than two minutes past the load of the
    // definitions: loaded at 1000, a start at 1002 keeps it and 1003 drops it. ConnectLocal below
    // gets it back.
    if (future && head.date > _defs->GetLoadedTime() + 2) _engine->DisconnectLocal();
    const bool reload = reloadSchema || future || reloadAgain;
    if (future) {
      reportWait(_schedList.front());
      bool waited;
      if (Hovering()) {
        // An earlier turn may have reloaded the definitions and replaced the rows. Polling needs
        // the scan redone first, and once that is done the caller no longer has to do it.
        if (force_log_rescan) {
          if (!_engine->RescanLog()) {
            rc = 1;
            break;
          }
          force_log_rescan = false;
        }
        waited = hoveringLogScan(head);
      } else {
        waited = pauseTill(head);
      }
      if (!waited) {
        // A stop while nothing runs is the normal end of a scheduled run, not a failure.
        if (_stoppedWhileIdle) upLd = nullptr;
        rc = _stoppedWhileIdle ? 0 : 1;
        break;
      }
    }
    if (!_engine->ConnectLocal()) {
      rc = 1;
      break;
    }
    if (_cmd->sync_profile) {
      bool changed = false;
      if ((rc = readSyncProfile(changed)) != 0) break;
      if (changed) {
        bool rescan = false;
        rc = handleUploadChange(abort, rescan);
        if (rc != 0) break;
        if (abort) break;
        // Only ever set here, so that a rescan still owed from an earlier turn is not forgotten.
        if (rescan) force_log_rescan = true;
        if (_schedList.empty()) {
          upLd = nullptr;
          rc = 1;
          break;
        }
        // The change may have deleted the previous candidate or placed a new upload ahead of it,
        // so the front is read again.
        candidate = _schedList.front()._uploadItem;
        upLd = candidate;
      }
    }
    // After a wait, or when the caller asks, the definitions may be stale. The log is consulted
    // only in that case, and allow_schema_change reloads even without a sign in the log.
    if (reload && (_defs->SchemaChangedFromLog() || _cmd->allow_schema_change)) {
      if ((rc = reloadDefinitions(force_log_rescan)) != 0) break;
      reloadAgain = true;
    }
    if (!candidate->SubsResolved()) {
      handleDroppedSub();
      upLd = nullptr;
      continue;
    }
    _hooks->SetUploadInfo(candidate, _curSyncCmd, &_schedParms);
    // The hook is asked only while the delay allowance of this entry is not used up.
    if (_schedList.front()._totalDelay < _schedList.front()._maxDelay) {
      bool rescheduled = false;
      if ((rc = processDelayHook(rescheduled, abort)) != 0 || abort) break;
      if (rescheduled) continue;
    }
    // Parsed again for the chosen upload, now with the extended-option hook, so that _schedParms
    // and the options hold its values when the synchronization starts.
    rc = parseOptions(*candidate, *_curSyncCmd, candidate->GetExtOpts(), true, _schedParms);
    if (rc == 0) rc = _hooks->CallAbortHook(abort);
    break;
  }
  syncCmd = _curSyncCmd;
  // The poll's request to stop scanning applies to one wait; the next one may hover again.
  _disableHovering = false;
  return rc;
}

}  // namespace admintool::sync
