/*
 * Keeps subscriptions in hashed, sorted chains and works out which started users get a row.
 * Adding, starting and looking up share one path: trailing blanks are cut, Bucket picks a chain,
 * and Place walks it to the entry or its insertion point. InitSubscriptions must come first, since
 * buckets and order depend on its connection's collation. StartSubscription only moves users
 * within entries that AddSubscription has made. ProcessSubscribeBy then unites the started sets,
 * leaving out users who are merely created.
 */
#include "replication/send/subscriptions.h"

#include <algorithm>
#include <new>

namespace admintool {
namespace {

// Only so much of a value decides its bucket; longer ones are told apart by the full compare.
constexpr size_t kKeyChars = 50;

// A value of blanks only becomes empty, so it counts as no value.
std::string_view WithoutTrailingBlanks(std::string_view value) {
  const size_t end = value.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : value.substr(0, end + 1);
}

// The first kKeyChars bytes, not ending inside a multibyte character.
std::string_view KeyPart(std::string_view value) {
  if (value.size() <= kKeyChars) return value;
  // The byte at the cut exists because the value is longer than 50. With a three-byte character at
  // offsets 49 to 51, byte 50 is a continuation byte, so end drops to 49 and the whole character
  // is left out.
  size_t end = kKeyChars;
  while (end > 0 && (static_cast<uint8_t>(value[end]) & 0xC0) == 0x80) --end;
  return value.substr(0, end);
}

// Hashes the collation's sort key rather than the raw bytes, so that values the collation holds
// equal share a chain. For publication 5 and key bytes 1, 2, 3, the odd last byte makes h 8, the
// pair makes it 16 ^ 513 = 529, and the bucket is 529.
size_t Bucket(const a_subscribe_info& info, a_pub_id pub_id, std::string_view value) {
  std::array<uint8_t, kKeyChars> key{};
  const std::string_view part = KeyPart(value);
  const size_t len =
      part.empty()
          ? 0
          : std::min(SQL_SortkeyPrefix(*info.mainconn, key, part.data(), part.size()), key.size());
  uint32_t h = pub_id;
  if (len % 2 != 0) h += key[len - 1];
  for (size_t i = 0; i + 1 < len; i += 2) {
    h = (h * 2) ^ static_cast<uint32_t>(key[i] | (key[i + 1] << 8));
  }
  return h % a_subscribe_info::kBuckets;
}

// Below 0 when (pub_id, value) sorts before the entry, 0 when it is the entry's key.
int Compare(const a_subscribe_info& info, a_pub_id pub_id, std::string_view value,
            const a_subscription& entry) {
  if (pub_id != entry.pub_id) return pub_id < entry.pub_id ? -1 : 1;
  const size_t shorter = std::min(value.size(), entry.subscribe.size());
  if (const int c = SQL_StringCompare(*info.mainconn, value, entry.subscribe, shorter); c != 0) {
    return c;
  }
  // Equal over the shorter length is not yet equal: "ab" sorts before "abc".
  if (value.size() != entry.subscribe.size()) return value.size() < entry.subscribe.size() ? -1 : 1;
  return 0;
}

using Chain = std::vector<std::unique_ptr<a_subscription>>;

// Where the entry of that key and kind is, or would be inserted.
Chain::iterator Place(const a_subscribe_info& info, Chain& chain, a_pub_id pub_id,
                      std::string_view value, bool generated, bool& found) {
  found = false;
  auto it = chain.begin();
  for (; it != chain.end(); ++it) {
    const a_subscription& entry = **it;
    if (entry.generated != generated) {
      if (generated) continue;  // the generated ones come after all others
      break;
    }
    const int c = Compare(info, pub_id, value, entry);
    // Stopping early relies on DoAddSubscription inserting only at the place found here, which
    // keeps the chain sorted.
    if (c < 0) break;
    if (c == 0) {
      found = true;
      break;
    }
  }
  return it;
}

bool DoAddSubscription(a_subscribe_info& info, const a_sub_row& row, std::string_view value,
                       bool generated, uint32_t user, bool started) {
  value = WithoutTrailingBlanks(value);
  Chain& chain = info.table[Bucket(info, row.pub_id, value)];
  bool found = false;
  auto it = Place(info, chain, row.pub_id, value, generated, found);
  if (!found) {
    auto entry = std::make_unique<a_subscription>();
    entry->pub_id = row.pub_id;
    entry->subscribe = value;
    // Both positions come from the row that first makes the entry; later rows with the same key
    // only add their user to a set.
    entry->created = row.created;
    entry->started = row.started;
    entry->generated = generated;
    it = chain.insert(it, std::move(entry));
  }
  BitSet& users = started ? (*it)->started_set : (*it)->created_set;
  users.set(user);
  return !users.error();
}

void DoStartSubscription(a_subscribe_info& info, a_pub_id pub_id, std::string_view value,
                         bool generated, uint32_t user) {
  a_subscription* entry = FindSubscription(info, pub_id, value, generated);
  // A subscription that was never added is passed over without an error.
  if (entry == nullptr) return;
  entry->created_set.clear(user);
  entry->started_set.set(user);
}

bool AddStarted(a_subscribe_info& info, a_pub_id pub_id, std::string_view value, bool generated,
                BitSet& sites) {
  if (const a_subscription* entry = FindSubscription(info, pub_id, value, generated)) {
    sites.orWith(entry->started_set);
  }
  return !sites.error();
}

}  // namespace

std::unique_ptr<a_subscribe_info> InitSubscriptions(const a_sql_connect& mainconn) {
  auto info = std::unique_ptr<a_subscribe_info>(new (std::nothrow) a_subscribe_info);
  if (!info) return nullptr;
  info->mainconn = &mainconn;
  info->magic = SQL_GetSubscribeByRemote(*mainconn.sqlinfo);
  return info;
}

// A user without a value goes into one entry, a user with one into the generated entry too. After
// a failure, the entries already made stay in the table.
bool AddSubscription(a_subscribe_info& info, bool started, const a_sub_row& row) {
  try {
    if (!DoAddSubscription(info, row, row.subscribe, false, row.user_id, started)) return false;
    if (WithoutTrailingBlanks(row.subscribe).empty()) return true;
    if (!DoAddSubscription(info, row, {}, true, row.user_id, started)) return false;
    return !info.magic || DoAddSubscription(info, row, kMagicCurrentRemoteUser, false, 0, started);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void StartSubscription(a_subscribe_info& info, const a_sub_row& row) {
  DoStartSubscription(info, row.pub_id, row.subscribe, false, row.user_id);
  if (WithoutTrailingBlanks(row.subscribe).empty()) return;
  DoStartSubscription(info, row.pub_id, {}, true, row.user_id);
  if (info.magic) DoStartSubscription(info, row.pub_id, kMagicCurrentRemoteUser, false, 0);
}

// The table keeps ownership. Entries are allocated one by one, so the pointer survives growth of
// the chain.
a_subscription* FindSubscription(a_subscribe_info& info, a_pub_id pub_id, std::string_view value,
                                 bool generated) {
  value = WithoutTrailingBlanks(value);
  Chain& chain = info.table[Bucket(info, pub_id, value)];
  bool found = false;
  const auto it = Place(info, chain, pub_id, value, generated, found);
  return found ? it->get() : nullptr;
}

bool ProcessSubscribeBy(a_subscribe_info& info, bool subscribe_by, a_pub_id pub_id,
                        std::string_view text, BitSet& sites, BitSet& selective_pub_sites) {
  // Users who subscribe without a value get the row whatever its text says.
  if (!AddStarted(info, pub_id, {}, false, sites)) return false;
  if (subscribe_by) {
    // For "A,B" the comma at 1 yields "A" and moves begin to 2; no further comma is found, so
    // substr runs to the end and yields "B". An empty text still makes one pass, with an empty
    // value.
    for (size_t begin = 0;;) {
      const size_t comma = text.find(',', begin);
      if (!AddStarted(info, pub_id, text.substr(begin, comma - begin), false, sites)) return false;
      if (comma == std::string_view::npos) break;
      begin = comma + 1;
    }
  }
  return AddStarted(info, pub_id, {}, true, subscribe_by ? selective_pub_sites : sites);
}

}  // namespace admintool
