/*
 * Looks up pictures by style number in a fixed table. FindStyle leads a number and its counterpart
 * 100 higher to the same row, and the two public functions choose the column. The pictures are
 * string literals, so the returned pointers stay valid for the whole run of the program.
 */
#include "locale/datetime/styles.h"

namespace admintool {
namespace {

// Every style has a second number, this much higher, that shows the century.
constexpr int kWithCentury = 100;

struct Style {
  int number;
  const char* picture;
  const char* picture_with_century;
  const char* time_picture;
};

// The numbers here are below 100, so none can be mistaken for another row's higher counterpart. A
// second run of "s" writes the fraction.
constexpr Style kStyles[] = {
    {0, "Mmm dd yyyy hh:nnAA", "Mmm dd yyyy hh:nnAA", "hh:nnAA"},
    {1, "mm/dd/yy", "mm/dd/yyyy", ""},
    {2, "yy.mm.dd", "yyyy.mm.dd", ""},
    {3, "dd/mm/yy", "dd/mm/yyyy", ""},
    {4, "dd.mm.yy", "dd.mm.yyyy", ""},
    {5, "dd-mm-yy", "dd-mm-yyyy", ""},
    {6, "dd Mmm yy", "dd Mmm yyyy", ""},
    {7, "Mmm dd, yy", "Mmm dd, yyyy", ""},
    {8, "hh:nn:ss", "hh:nn:ss", "hh:nn:ss"},
    {9, "Mmm dd yyyy hh:nn:ss:sssAA", "Mmm dd yyyy hh:nn:ss:sssAA", "hh:nn:ss:sssAA"},
    {10, "mm-dd-yy", "mm-dd-yyyy", ""},
    {11, "yy/mm/dd", "yyyy/mm/dd", ""},
    {12, "yymmdd", "yyyymmdd", ""},
    {13, "dd Mmm yyyy hh:nn:ss:sss", "dd Mmm yyyy hh:nn:ss:sss", "hh:nn:ss:sss"},
    {14, "hh:nn:ss:sss", "hh:nn:ss:sss", "hh:nn:ss:sss"},
    {20, "yyyy-mm-dd hh:nn:ss", "yyyy-mm-dd hh:nn:ss", "hh:nn:ss"},
    {21, "yyyy-mm-dd hh:nn:ss.sss", "yyyy-mm-dd hh:nn:ss.sss", "hh:nn:ss.sss"},
};

const Style* FindStyle(int number) {
  for (const Style& style : kStyles) {
    if (number == style.number || number == style.number + kWithCentury) return &style;
  }
  return nullptr;
}

}  // namespace

const char* tsql_timestamp_format(int style) {
  const Style* found = FindStyle(style);
  if (!found) return nullptr;
  // Style 1 gives "mm/dd/yy" and 101 gives "mm/dd/yyyy".
  return style == found->number ? found->picture : found->picture_with_century;
}

const char* tsql_time_format(int style) {
  const Style* found = FindStyle(style);
  return found ? found->time_picture : nullptr;
}

}  // namespace admintool
