// A calculator for the Python tests: one operation on each line of input, one answer on each line
// of output. Decimals and packed decimals travel as their bytes in hexadecimal.
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "base/text/ascii.h"
#include "locale/decimal/conversions.h"

namespace admintool {
namespace {

// The high half of each byte comes first, so the text reads in memory order.
std::string Hex(ByteView bytes) {
  std::string text;
  for (const uint8_t byte : bytes) text += {kLowerHexDigits[byte >> 4], kLowerHexDigits[byte & 15]};
  return text;
}

std::string Hex(const ap& a) { return Hex(a.bytes()); }

// The words of one line.
class Arguments {
 public:
  explicit Arguments(const std::string& line) {
    std::istringstream stream(line);
    for (std::string word; stream >> word;) words_.push_back(word);
  }

  // A missing word throws here instead of reading past the end, so an empty line fails as soon as
  // its operation is looked up.
  const std::string& word(size_t i) const { return words_.at(i); }
  unsigned count(size_t i) const { return std::stoul(word(i)); }

  std::vector<uint8_t> bytes(size_t i) const {
    std::vector<uint8_t> result;
    // Takes two digits at a time: "01C0" gives the bytes 1 and 192.
    for (size_t at = 0; at < word(i).size(); at += 2) {
      result.push_back(std::stoi(word(i).substr(at, 2), nullptr, 16));
    }
    return result;
  }

  ap number(size_t i) const {
    const std::vector<uint8_t> form = bytes(i);
    ByteReader reader(form);
    // ReadNum checks and normalises the bytes; value() throws if it refused them.
    return ReadNum(reader).value();
  }

 private:
  std::vector<std::string> words_;
};

std::string Inspect(const ap& a) {
  std::ostringstream answer;
  // Both conversions are printed whether or not the number fits, followed by the four range tests.
  answer << numtol(a) << ' ' << numtoll(a) << ' ' << numisl(a) << ' ' << numisul(a) << ' '
         << numisll(a) << ' ' << numisull(a);
  return answer.str();
}

std::string Pack(const ap& a, unsigned prec, unsigned scale) {
  std::vector<uint8_t> pack(PackedSize(prec));
  // The buffer is printed even when the number did not fit; the last word of the answer tells the
  // two cases apart.
  const bool fitted = numtopack(a, pack, prec, scale);
  return Hex(pack) + (fitted ? " 1" : " 0");
}

std::string Answer(const Arguments& in) {
  // One function type serves the whole table, so an operation added here must take two numbers and
  // a precision.
  static const std::map<std::string, decltype(&add_num)> kArithmetic = {
      {"add", add_num}, {"sub", sub_num}, {"mul", mul_num}, {"div", div_num}};
  const std::string& operation = in.word(0);
  if (const auto found = kArithmetic.find(operation); found != kArithmetic.end()) {
    return Hex(found->second(in.number(1), in.number(2), in.count(3)));
  }
  if (operation == "chop" || operation == "round") {
    const auto fit = operation == "chop" ? chop_num : round_num;
    return Hex(fit(in.number(1), in.count(2), in.count(3), in.count(4)));
  }
  if (operation == "compare") return std::to_string(cmpnum(in.number(1), in.number(2)));
  if (operation == "text") return NumToString(in.number(1));
  if (operation == "parse") return Hex(s_to_num(in.word(1), in.count(2)));
  if (operation == "pack") return Pack(in.number(1), in.count(2), in.count(3));
  if (operation == "unpack") {
    return Hex(pack_to_num(in.bytes(1), in.count(2), in.count(3), ap::kMaxDigits));
  }
  if (operation == "integers") return Inspect(in.number(1));
  if (operation == "signed") return Hex(lltonum(std::stoll(in.word(1)), in.count(2)));
  // Read as unsigned, because values above the signed 64-bit maximum would make stoll throw.
  if (operation == "unsigned") return Hex(ulltonum(std::stoull(in.word(1)), in.count(2)));
  // The bit pattern is printed as an integer, since to_string on a double keeps only six decimals
  // and would hide small differences.
  if (operation == "to_double") return std::to_string(std::bit_cast<int64_t>(numtod(in.number(1))));
  if (operation == "from_double") return Hex(dtonum(std::stod(in.word(1)), ap::kMaxDigits));
  // Nothing catches this, so an unknown operation ends the program instead of giving an answer
  // that could be mistaken for a result.
  throw std::invalid_argument(operation);
}

}  // namespace
}  // namespace admintool

int main() {
  std::ios::sync_with_stdio(false);
  // With the streams untied and no flush after each line, answers may stay in the buffer. A caller
  // should send all its lines and close the input before waiting for output.
  std::cin.tie(nullptr);
  for (std::string line; std::getline(std::cin, line);) {
    std::cout << admintool::Answer(admintool::Arguments(line)) << '\n';
  }
}
