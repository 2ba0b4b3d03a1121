// An upload as a list of entries named by publication or by subscription, resolved against the
// synchronization definitions.
#include <strings.h>

#include <new>

#include "messages/sync.h"
#include "sync/client/schedule/schedule.h"
#include "sync/client/schedule/schedule_services.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

// Two null users are the same user, a null and a named one differ, and names compare without
// regard to case, so "rep1" equals "REP1".
bool SameUser(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return strcasecmp(a, b) == 0;
}

}  // namespace

bool UploadItem::GetFirstSubscription(SyssyncRow** subscription) {
  _nextSubItem = 0;
  return GetNextSubscription(subscription);
}

// At the end of the list it returns false and leaves the output untouched. The position is kept in
// the item, so two walks over the same upload at once would disturb each other. The row handed out
// can be null while the upload is unresolved.
bool UploadItem::GetNextSubscription(SyssyncRow** subscription) {
  if (_nextSubItem >= _subList.size()) return false;
  *subscription = _subList[_nextSubItem++].subscription;
  return true;
}

void UploadItem::SetExtOpts(const char* ext_opts) {
  // Presence is kept apart from the text, so GetExtOpts can tell options that were given but empty
  // from options not given at all.
  _hasExtOpts = ext_opts != nullptr;
  _extOpts = ext_opts ? ext_opts : "";
}

// resolveSubscriptions clears all rows and stops at its first failure, so the first entry without
// a row is the one whose lookup failed, even when later entries have none either.
const char* UploadItem::FirstUnresolvedSubName() const {
  for (const SubItem& item : _subList) {
    if (!item.subscription) return item.hasSubName ? item.subName.c_str() : nullptr;
  }
  return nullptr;
}

uint16_t UploadItem::Split(const char* names, bool bySubscription) {
  _subList.clear();
  _nextSubItem = 0;
  if (!names) {
    // One entry without a name stands for the upload that is inferred from the remote user alone.
    _subList.emplace_back();
    return 0;
  }
  std::string_view rest = names;
  while (true) {
    // Names are taken as written, without trimming, and an empty place still makes an entry:
    // "p1,,p2" gives three entries, the middle one with an empty name.
    const size_t comma = rest.find(',');
    SubItem item;
    (bySubscription ? item.subName : item.pubName) = rest.substr(0, comma);
    (bySubscription ? item.hasSubName : item.hasPubName) = true;
    _subList.push_back(std::move(item));
    // Must come before remove_prefix: npos + 1 wraps to 0, nothing would be removed and the loop
    // would not end.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return 0;
}

bool UploadItem::resolveSubscriptions(ScheduleDefinitions& defs, bool warn) {
  SyncError* errors = SyncError::GetSyncError();
  // All rows are dropped first, so a failure part way leaves no row of older definitions in the
  // entries behind it.
  for (SubItem& item : _subList) item.subscription = nullptr;
  _subsResolved = false;
  for (SubItem& item : _subList) {
    if (item.hasSubName) {
      item.subscription = defs.GetSubscription(item.subName.c_str());
      if (!item.subscription) {
        if (warn) {
          SyncOutput::OutputMsgByID(DMT_WARNING, 1223, msg::kSyncSubscriptionMissing, item.subName);
        } else {
          errors->GeneralErrorMsg(msg::kSyncSubscriptionMissing, 1223, item.subName);
        }
      }
    } else {
      // No message here, because InferSubscription reports its own failures.
      item.subscription = defs.InferSubscription(item.hasPubName ? item.pubName.c_str() : nullptr,
                                                 _hasTvUser ? _tvUser.c_str() : nullptr, warn);
    }
    if (!item.subscription) return false;
  }
  _subsResolved = true;
  // Both lists are rebuilt from the rows found, so an upload named by subscription also gets its
  // publication names: s1,s2 may yield "p1,p2". A row without a name leaves its place empty, which
  // keeps the positions aligned with the entries.
  _pubNames.clear();
  _subNames.clear();
  for (const SubItem& item : _subList) {
    if (&item != &_subList.front()) {
      _pubNames += ',';
      _subNames += ',';
    }
    if (item.subscription->_pubName) _pubNames += item.subscription->_pubName;
    if (item.subscription->_subName) _subNames += item.subscription->_subName;
  }
  return true;
}

// The entries must all belong to one remote user. Both forms fail when they do not: an upload goes
// under one user only, and taking the first user for the others would send their rows under it.
bool UploadItem::checkRemoteUsers(bool publicationForm, bool userGiven) {
  // Needs a non-empty list with every row resolved; init calls this only after
  // resolveSubscriptions has succeeded.
  const SyssyncRow* first = _subList.front().subscription;
  bool same = true;
  // With a user given, the publications were already looked up under that user, so there is
  // nothing to compare.
  if (!(publicationForm && userGiven)) {
    for (const SubItem& item : _subList) {
      const SyssyncRow* sub = item.subscription;
      if (SameUser(sub->_siteName, first->_siteName)) continue;
      same = false;
      // The publication form goes on and reports each entry that differs, while the subscription
      // form stops at the first.
      if (publicationForm) {
        SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncPubUsersDiffer, 1221, sub->_pubName,
                                                   first->_pubName);
      } else {
        SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncSubUsersDiffer, 1222, ShownName(*sub),
                                                   ShownName(*first));
        break;
      }
    }
  }
  if (!userGiven || !publicationForm) {
    _hasTvUser = first->_siteName != nullptr;
    _tvUser = first->_siteName ? first->_siteName : "";
  }
  return same;
}

uint16_t UploadItem::Init(const char* pubNames, const char* tvUser, const char* ext_opts,
                          ScheduleDefinitions& defs, uint32_t est_row_cnt) {
  return init(pubNames, false, tvUser, ext_opts, defs, est_row_cnt);
}

uint16_t UploadItem::Init(const char* subNames, const char* ext_opts, ScheduleDefinitions& defs,
                          uint32_t est_row_cnt) {
  return init(subNames, true, nullptr, ext_opts, defs, est_row_cnt);
}

uint16_t UploadItem::init(const char* names, bool bySubscription, const char* tvUser,
                          const char* ext_opts, ScheduleDefinitions& defs, uint32_t est_row_cnt) {
  try {
    _est_row_cnt = est_row_cnt;
    SetExtOpts(ext_opts);
    // Stored before resolving, because resolveSubscriptions passes the stored user to
    // InferSubscription.
    _hasTvUser = tvUser != nullptr;
    _tvUser = tvUser ? tvUser : "";
    Split(names, bySubscription);
    if (resolveSubscriptions(defs, false) && checkRemoteUsers(!bySubscription, tvUser != nullptr)) {
      if (tvUser) {
        _hasTvUser = true;
        _tvUser = _subList.front().subscription->_siteName;
      }
      return 0;
    }
  } catch (const std::bad_alloc&) {
    _subList.clear();
    return 4;
  }
  // A failed item keeps no entries and counts as unresolved, so its subscription count is 0 and
  // its name getters return null.
  _subList.clear();
  _subsResolved = false;
  return 1;
}

// Unlike init, a failure keeps the entries, so that FirstUnresolvedSubName can still name the lost
// one before the upload is dropped. Inference uses the user stored by Init, and the users are not
// compared again.
bool UploadItem::ResolveSubscriptions(ScheduleDefinitions& defs, bool warn) {
  try {
    return resolveSubscriptions(defs, warn);
  } catch (const std::bad_alloc&) {
    _subsResolved = false;
    return false;
  }
}

}  // namespace admintool::sync
