// What the tests of the collations share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/streams/buffering_streams.h"
#include "base/streams/memory_streams.h"
#include "locale/charset/converter/converter.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/collation.h"

namespace admintool::test {

using Key = std::vector<uint8_t>;

inline int Sign(int order) { return (order > 0) - (order < 0); }

// The collation of a specification such as "UCA(Locale=sv)". A legacy one gets its named order.
class NamedCollation {
 public:
  explicit NamedCollation(const std::string& specification, const char* charset = "UTF-8") {
    UTCollationTailoring tailoring;
    const CollationInfo* info =
        UTLocale::GetCollationInfoAndTailoring(specification.c_str(), &tailoring);
    if (info == nullptr) throw std::invalid_argument(specification);
    a_packed_collation_order order;
    const bool has_order = info->get_packed_legacy_collation(&order);
    EXPECT_TRUE(collation_.do_set_collation(
        &Locale, info,
        info->is_legacy() ? info->required_charset() : UTLocale::GetCharsetInfoFromLabel(charset),
        has_order ? &order : nullptr, tailoring))
        << specification;
  }

  const UTCollation& operator*() const { return collation_; }
  const UTCollation* operator->() const { return &collation_; }

  // A UTF-8 text in the collation's character set.
  std::string Text(std::string_view utf8) const {
    std::string text;
    CharsetConverter converter(&Locale, collation_.charset(), UTLocale::UTF8());
    EXPECT_EQ(converter.Convert(text, utf8), ORV_CONV_OK);
    return text;
  }

 private:
  UTCollation collation_;
};

// Delivers a text in reads of at most `piece` bytes, without a window.
class TrickleStream : public UTIStream {
 public:
  TrickleStream(std::string_view text, size_t piece) : rest_(text), piece_(piece) {}

  size_t unread() const { return rest_.size(); }

 protected:
  size_t do_get(uint8_t* buffer, size_t count) override {
    count = rest_.copy(reinterpret_cast<char*>(buffer), std::min(count, piece_));
    rest_.remove_prefix(count);
    if (count == 0) set_eof();
    return count;
  }

 private:
  std::string_view rest_;
  size_t piece_;
};

// The same through a window of `piece` bytes.
struct WindowedText {
  WindowedText(std::string_view text, size_t piece)
      : source(text, piece), window(piece), stream(source, window.data(), piece) {}

  TrickleStream source;
  std::vector<char> window;
  UTIStreamBuffer stream;
};

template <typename... Source>
Key KeyOf(const UTCollation& collation, size_t size, Source&&... source) {
  Key key(size);
  key.resize(collation.sortkey_prefix(key, source...));
  return key;
}

inline Key BoundOf(const UTCollation& collation, a_sortkey_bound_type type, size_t size,
                   const Key& key) {
  Key bound(size);
  bound.resize(collation.sortkey_bound(type, bound, key));
  return bound;
}

}  // namespace admintool::test
