// Lookups in the loaded definitions. The lists are sorted by the comparisons below, with the
// same comparison as the search, whatever order the database's collation gave them.
#include <algorithm>

#include "base/text/ascii.h"
#include "locale/charset/info/charset_info.h"
#include "locale/charset/ut_locale.h"
#include "messages/sync.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {

namespace {

// A width of exactly this many bytes still counts as short; SetCharLenSemanticsInfo and
// MapLogDomainId switch to a long domain only above it.
constexpr uint32_t kMaxShortStringBytes = 32767;

// Compares two unsigned ids as -1, 0 or 1.
int CompareIds(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A null name counts as an empty one, so rows without a name sort first and the comparison never
// hands stricmp a null.
int CompareNames(const char* a, const char* b) {
  return stricmp(a == nullptr ? "" : a, b == nullptr ? "" : b);
}

// The binary search of the lists: the element that compares 0 with the key, or null.
template <typename Element, typename Compare>
Element* SyncinfoBSearch(Element* array, uint32_t num, Compare&& compare) {
  // The comparison tells how the key stands to the element: negative continues in the lower half,
  // positive in the upper. The array must already be sorted by that same comparison. Among several
  // elements that compare 0, the one the halving meets first is returned, not necessarily the
  // first in the list.
  if (array == nullptr || num == 0) return nullptr;
  int64_t low = 0;
  // The bounds are signed because a key below the first element drives high to -1, which ends the
  // loop; an unsigned bound would wrap round.
  int64_t high = static_cast<int64_t>(num) - 1;
  while (low <= high) {
    const int64_t mid = (low + high) / 2;
    const int result = compare(array[mid]);
    if (result == 0) return &array[mid];
    if (result < 0) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  return nullptr;
}

// With a null user, or a row without a remote user, the publication id alone decides, so the whole
// run of rows with that id compares equal.
int SubscriptionCompare(uint32_t pid, const char* user, const SyssyncRow& row) {
  const int byPub = CompareIds(pid, row._pid);
  if (byPub != 0 || user == nullptr || row._siteName == nullptr) return byPub;
  return stricmp(user, row._siteName);
}

// The script list must be ascending by publication, then table, then type for this to find
// anything. sortLists does not touch that list, so the order has to be there once it is filled.
int ScriptCompare(uint32_t pub, uint32_t table, ScriptType type, const Script& script) {
  if (int c = CompareIds(pub, script._pub_id); c != 0) return c;
  if (int c = CompareIds(table, script._table_id); c != 0) return c;
  return CompareIds(type, script._type);
}

}  // namespace

// Moves the rows themselves, so a row pointer taken earlier would point at a different row
// afterwards; sort before handing any out. Texts stay valid, since a moved row keeps its pointers
// and an owned extended state stays at its address on the heap.
void SyncInfo::sortLists() {
  std::stable_sort(_pubOptList, _pubOptList + _pubOptListCnt,
                   [](const SyssyncRow& a, const SyssyncRow& b) { return a._pid < b._pid; });
  std::stable_sort(_userList, _userList + _userListCnt,
                   [](const SyssyncRow& a, const SyssyncRow& b) {
                     return CompareNames(a._siteName, b._siteName) < 0;
                   });
  std::stable_sort(_subscriptionList, _subscriptionList + _subscriptionListCnt,
                   [](const SyssyncRow& a, const SyssyncRow& b) {
                     // The publication id has to lead: it keeps the rows of one publication side
                     // by side, which the search with a null user relies on.
                     if (a._pid != b._pid) return a._pid < b._pid;
                     return CompareNames(a._siteName, b._siteName) < 0;
                   });
}

// Relies on _articleLst being in ascending table-id order, which sortLists does not establish.
Article* SyncInfo::GetArticle(a_table_id tid) {
  return SyncinfoBSearch(_articleLst.data(), _articleCnt,
                         [tid](const Article& article) { return CompareIds(tid, article._tid); });
}

Article* SyncInfo::GetArticleByIndex(uint32_t index) {
  return index < _articleCnt ? &_articleLst[index] : nullptr;
}

// With a null usr and several subscribers, the row given is arbitrary. If the list is just
// publication 5 with amy, bob and cat, the search starts at index 1 and gives bob.
SyssyncRow* SyncInfo::GetSubscription(uint32_t pid, const char* usr) {
  return SyncinfoBSearch(
      _subscriptionList, _subscriptionListCnt,
      [pid, usr](const SyssyncRow& row) { return SubscriptionCompare(pid, usr, row); });
}

// Scans the list because it is ordered by publication and remote user, not by subscription name.
// Subscriptions without a name are passed over.
SyssyncRow* SyncInfo::GetSubscription(const char* subName) {
  if (subName == nullptr) return nullptr;
  for (uint32_t i = 0; i < _subscriptionListCnt; ++i) {
    const char* name = _subscriptionList[i]._subName;
    if (name != nullptr && std::strcmp(name, subName) == 0) return &_subscriptionList[i];
  }
  return nullptr;
}

SyssyncRow* SyncInfo::GetSubscription(uint32_t syncId) {
  for (uint32_t i = 0; i < _subscriptionListCnt; ++i) {
    if (_subscriptionList[i]._syncId == syncId) return &_subscriptionList[i];
  }
  return nullptr;
}

SyssyncRow* SyncInfo::GetSubscriptionByIndex(uint32_t index) {
  return index < _subscriptionListCnt ? &_subscriptionList[index] : nullptr;
}

SyssyncRow* SyncInfo::GetUserByIndex(uint32_t index) {
  return index < _userListCnt ? &_userList[index] : nullptr;
}

SyssyncRow* SyncInfo::getUser(const char* name) {
  // Without this check a null would be compared as an empty name and could match a row that has
  // none.
  if (name == nullptr) return nullptr;
  return SyncinfoBSearch(_userList, _userListCnt, [name](const SyssyncRow& row) {
    return CompareNames(name, row._siteName);
  });
}

SyssyncRow* SyncInfo::getPubOptNode(uint32_t pid) {
  return SyncinfoBSearch(_pubOptList, _pubOptListCnt,
                         [pid](const SyssyncRow& row) { return CompareIds(pid, row._pid); });
}

const Script* SyncInfo::GetScript(uint32_t pubid, uint32_t tableid, ScriptType type) const {
  return SyncinfoBSearch(_scriptList.data(), _scriptCnt, [=](const Script& script) {
    return ScriptCompare(pubid, tableid, type, script);
  });
}

// Looks through the subscriptions, not the publication rows, so a publication nobody subscribes to
// is not found. The name's case does not count, and *pubId is left untouched on failure.
bool SyncInfo::GetPublicationId(const char* pubName, uint32_t* pubId) const {
  if (pubName == nullptr) return false;
  for (uint32_t i = 0; i < _subscriptionListCnt; ++i) {
    const SyssyncRow& sub = _subscriptionList[i];
    if (sub._pubName != nullptr && stricmp(sub._pubName, pubName) == 0) {
      *pubId = sub._pid;
      return true;
    }
  }
  return false;
}

const char* SyncInfo::GetPublicationName(uint32_t pid) {
  if (const SyssyncRow* pub = getPubOptNode(pid); pub != nullptr && pub->_pubName != nullptr) {
    return pub->_pubName;
  }
  // Any subscription of the publication will do here, as only its publication name is read.
  const SyssyncRow* sub = GetSubscription(pid, nullptr);
  return sub != nullptr ? sub->_pubName : nullptr;
}

// An unknown or null user gives 0, which a caller cannot tell from a user whose bits are all
// clear.
uint64_t SyncInfo::GetProtocolBits(const char* tvuser) {
  const SyssyncRow* user = getUser(tvuser);
  return user != nullptr ? user->_serverProtocolBits : 0;
}

// The three levels are given side by side without merging; a null means that the level has no row
// or no option. A null sub sets all three to null.
void SyncInfo::GetSiteOption(const SyssyncRow* sub, const char** subscription, const char** pub,
                             const char** user) {
  const SyssyncRow* pubRow = sub != nullptr ? getPubOptNode(sub->_pid) : nullptr;
  const SyssyncRow* userRow = sub != nullptr ? getUser(sub->_siteName) : nullptr;
  *subscription = sub != nullptr ? sub->_option : nullptr;
  *pub = pubRow != nullptr ? pubRow->_option : nullptr;
  *user = userRow != nullptr ? userRow->_option : nullptr;
}

void SyncInfo::GetServerConnect(const SyssyncRow* sub, ServerConnectInfo* info) {
  *info = ServerConnectInfo();
  if (sub == nullptr) return;
  // A value is taken from the first level that gives it, and only from a text that is not empty.
  auto take = [info](const SyssyncRow* row, uint32_t level) {
    if (row == nullptr) return;
    if (info->addr == nullptr && row->_serverConnect != nullptr && *row->_serverConnect != '\0') {
      info->addr = row->_serverConnect;
      info->addr_level = level;
    }
    if (info->type == nullptr && row->_serverConnType != nullptr && *row->_serverConnType != '\0') {
      info->type = row->_serverConnType;
      info->type_level = level;
    }
  };
  auto complete = [info] { return info->addr != nullptr && info->type != nullptr; };
  // The order of precedence is subscription, remote user, publication, which is not the order of
  // the level numbers. Address and type are settled separately: if the subscription gives only an
  // address and the user gives both, the result is addr_level 1 and type_level 3, and the
  // publication is not consulted.
  take(sub, 1);
  if (complete()) return;
  take(getUser(sub->_siteName), 3);
  if (complete()) return;
  take(getPubOptNode(sub->_pid), 2);
}

SyssyncRow* SyncInfo::InferSubscription(const char* pubName, const char* tvUser, bool warn) {
  // Gives a typed null so that each failing case can report and return in one expression.
  auto problem = [this, warn](uint32_t text, uint32_t number, const auto&... args) {
    if (warn) {
      SyncOutput::OutputMsgByID(DMT_WARNING, number, text, args...);
    } else {
      _errObj->GeneralErrorMsg(text, number, args...);
    }
    return static_cast<SyssyncRow*>(nullptr);
  };
  // An empty name is treated like one that was not given.
  const bool hasPub = pubName != nullptr && *pubName != '\0';
  const bool hasUser = tvUser != nullptr && *tvUser != '\0';

  if (hasPub && hasUser) {
    uint32_t pid = 0;
    // An unknown publication and a user who is not subscribed to it end in the same message.
    SyssyncRow* sub = GetPublicationId(pubName, &pid) ? GetSubscription(pid, tvUser) : nullptr;
    return sub != nullptr ? sub
                          : problem(msg::kSyncNoSubscriptionOfUserToPub, 1411, tvUser, pubName);
  }

  // The one subscription that matches; null with the count of matches otherwise.
  auto single = [this](auto&& matches, uint32_t* found) {
    SyssyncRow* match = nullptr;
    *found = 0;
    for (uint32_t i = 0; i < _subscriptionListCnt; ++i) {
      if (matches(_subscriptionList[i])) {
        match = &_subscriptionList[i];
        ++*found;
      }
    }
    return *found == 1 ? match : nullptr;
  };
  uint32_t found = 0;
  if (hasPub) {
    SyssyncRow* sub = single(
        [pubName](const SyssyncRow& row) {
          return row._pubName != nullptr && stricmp(row._pubName, pubName) == 0;
        },
        &found);
    // The count must be tested before the pointer, because single gives null both for no match and
    // for several.
    if (found > 1) return problem(msg::kSyncPubHasSeveralSubscriptions, 1397, pubName);
    return sub != nullptr ? sub : problem(msg::kSyncPubHasNoSubscription, 1104, pubName);
  }
  if (hasUser) {
    SyssyncRow* sub = single(
        [tvUser](const SyssyncRow& row) {
          return row._siteName != nullptr && stricmp(row._siteName, tvUser) == 0;
        },
        &found);
    if (found > 1) return problem(msg::kSyncUserHasSeveralSubscriptions, 1410, tvUser);
    return sub != nullptr ? sub : problem(msg::kSyncUserHasNoSubscription, 1409, tvUser);
  }
  if (_subscriptionListCnt > 1) return problem(msg::kSyncSeveralSubscriptions, 1408);
  if (_subscriptionListCnt == 0) return problem(msg::kSyncNoSubscriptions, 1407);
  return &_subscriptionList[0];
}

a_redo_pos SyncInfo::GetLogConfirmed() {
  a_redo_pos truncation = kNoRedoPos;
  a_redo_pos confirmed = kNoRedoPos;
  // Without both positions no log may be deleted.
  if (!_syncDB->GetTruncationPos(&truncation) || !_syncDB->GetMinConfirmSent(&confirmed)) return 0;
  // The lower position wins: with truncation at 900 and confirmation at 700, the log from 700 on
  // is still needed.
  return std::min(truncation, confirmed);
}

const CharsetInfo* SyncInfo::utf8CharsetInfo() {
  // Looked up on first use and kept; a failed lookup is tried again at the next call.
  if (_utf8CharsetInfo == nullptr) _utf8CharsetInfo = UTLocale::GetCharsetInfoFromLabel("utf8");
  return _utf8CharsetInfo;
}

namespace {

// An unknown character set counts as one byte per character.
size_t MaxCharBytes(const CharsetInfo* charset) {
  return charset != nullptr ? charset->max_char_size() : 1;
}

bool IsDbCharDomain(uint16_t domain) {
  return domain == DOMAIN_STRING || domain == DOMAIN_FIXCHAR || domain == DOMAIN_VARCHAR;
}

bool IsNcharDomain(uint16_t domain) {
  return domain == DOMAIN_NSTRING || domain == DOMAIN_NFIXCHAR || domain == DOMAIN_NVARCHAR;
}

}  // namespace

// Here width is in characters. With 4 bytes per character, 8000 characters take 32000 bytes and
// keep the column's domain, while 10000 take 40000 and turn it into the long one. Other domains,
// and any scale but 1, leave the column unchanged.
void SyncInfo::SetCharLenSemanticsInfo(uint16_t domainId, uint32_t width, uint16_t scale,
                                       Column* col) {
  if (scale != 1) return;
  size_t perChar = 0;
  a_domain longDomain = DOMAIN_ANY;
  if (IsDbCharDomain(domainId)) {
    perChar = MaxCharBytes(_dbCharsetInfo);
    longDomain = DOMAIN_LONGVARCHAR;
  } else if (IsNcharDomain(domainId)) {
    perChar = MaxCharBytes(utf8CharsetInfo());
    longDomain = DOMAIN_LONGNVARCHAR;
  } else {
    return;
  }
  col->_charLenSemantics = 1;
  // The field holds 16 bits, so a larger width is capped at 65535; the byte width below is still
  // computed from the full value.
  col->_charWidth = static_cast<uint16_t>(std::min<uint32_t>(width, UINT16_MAX));
  // Multiplied in 64 bits, since a wrapped product could fall under the short-string limit and
  // keep the wrong domain.
  const uint64_t bytes = uint64_t{width} * perChar;
  col->_width = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
  if (bytes > kMaxShortStringBytes) col->_domainId = longDomain;
}

// Applies the same limit and character sets as SetCharLenSemanticsInfo, with the column's flag in
// place of scale 1. Change both together, or a log column and its synchronized column could end up
// under different domains.
a_domain SyncInfo::MapLogDomainId(const a_log_column* col) {
  const a_domain domain = col->domain.domain_id;
  if (!col->char_len_semantics) return domain;
  if (IsNcharDomain(domain) &&
      uint64_t{col->maxlength} * MaxCharBytes(utf8CharsetInfo()) > kMaxShortStringBytes) {
    return DOMAIN_LONGNVARCHAR;
  }
  if (IsDbCharDomain(domain) &&
      uint64_t{col->maxlength} * MaxCharBytes(_dbCharsetInfo) > kMaxShortStringBytes) {
    return DOMAIN_LONGVARCHAR;
  }
  return domain;
}

}  // namespace admintool::sync
