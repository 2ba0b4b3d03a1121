// Timestamp pictures against strftime.

#include <ctime>
#include <vector>

#include "locale/collation/collation.h"
#include "locale/datetime/picture.h"
#include "support/compare.h"

namespace admintool {
namespace {

constexpr int kMoments = 1000;
constexpr int kRounds = 3000;

// Formats 3 million moments into one reused buffer. The text with its terminator must fit into 64
// characters.
template <typename Moment, typename Write>
void WriteAll(const std::vector<Moment>& moments, Write write) {
  char text[64];
  for (int round = 0; round < kRounds; ++round) {
    for (const Moment& moment : moments) bench::Keep(write(moment, text));
  }
}

void ComparePictures(const char* name, const char* picture, const char* format) {
  std::vector<datetime> ours;
  std::vector<std::tm> theirs(kMoments);
  for (int i = 0; i < kMoments; ++i) {
    // The step is 14 days, 6:56:07, so dates, months and times of day all vary; the thousand
    // moments reach from 1970 to January 2009.
    const time_t seconds = i * time_t{1'234'567};
    gmtime_r(&seconds, &theirs[i]);
    // Splits the seconds into whole minutes and microseconds within the minute: 1,234,567 gives
    // 20,576 minutes and 7,000,000. Both vectors thus hold the same moments, converted outside the
    // timing.
    ours.push_back(timestamptotime({jday(1, 1, 1970) + static_cast<a_date>(seconds / 60),
                                    static_cast<uint32_t>(seconds % 60 * 1'000'000)}));
  }
  const auto write_ours = [&](const datetime& time, std::span<char> text) {
    return timetostring_nullterm_ex(time, text, picture, JDT_english_langstrings, &OSCollation);
  };
  const auto write_theirs = [&](const std::tm& time, std::span<char> text) {
    return std::strftime(text.data(), text.size(), format, &time);
  };
  bench::Compare(
      name, [&] { WriteAll(ours, write_ours); }, "strftime",
      [&] { WriteAll(theirs, write_theirs); });
}

}  // namespace
}  // namespace admintool

int main() {
  // The picture and the format of a pair must describe the same text, as the results are not
  // compared.
  admintool::ComparePictures("picture, numeric", "yyyy-mm-dd hh:nn:ss", "%Y-%m-%d %H:%M:%S");
  admintool::ComparePictures("picture, with names", "Mmm dd yyyy hh:nnAA", "%b %d %Y %I:%M%p");
}
