// Token numbers. A single character is its own number, and keywords.h has those of the keywords.
// The grammar knows each positive constant here by its name in capitals, such as HOST_VARIABLE.
#pragma once

namespace admintool::esqlprep::token {

inline constexpr int kEndOfInput = 0;

// These do not get past the token builder.
inline constexpr int kWhiteSpace = -1;
inline constexpr int kComment = -2;
inline constexpr int kEndOfFile = -3;
inline constexpr int kLineComment = -4;  // SQL's own: "--" or "%"
inline constexpr int kQuotedName = -5;   // in C text, a string

inline constexpr int kExecSql = 127;
inline constexpr int kCBlock = 128;
inline constexpr int kInitializer = 129;
inline constexpr int kInnerSemicolon = 130;  // within BEGIN and END, where it does not end the text

// The words of a declaration section.
inline constexpr int kTypeWord = 131;
inline constexpr int kSizedTypeWord = 152;  // a macro that takes sizes
inline constexpr int kDefine = 165;

inline constexpr int kEqual = 183;
inline constexpr int kNotEqual = 184;
inline constexpr int kGreaterThan = 185;
inline constexpr int kLessThan = 186;
inline constexpr int kLessOrEqual = 189;
inline constexpr int kGreaterOrEqual = 190;
inline constexpr int kDoubleEqual = 195;
inline constexpr int kConcatenate = 237;

// Pairs that are one token, so that one token of look-ahead suffices.
inline constexpr int kWithCube = 199;
inline constexpr int kWithRollup = 200;
inline constexpr int kWithParen = 201;
inline constexpr int kWithAuto = 202;
inline constexpr int kWithOrdinality = 203;
inline constexpr int kEndCase = 204;
inline constexpr int kWithTime = 205;
inline constexpr int kIndexParen = 206;
inline constexpr int kSynchronizationProfile = 228;

inline constexpr int kIdentifier = 207;
inline constexpr int kTypeScope = 211;  // an identifier and "::"
inline constexpr int kNumberLiteral = 213;
inline constexpr int kStringLiteral = 215;
inline constexpr int kHostVariable = 217;    // or the placeholder "?"
inline constexpr int kIntegerLiteral = 219;  // a number that fits 32 bits

// Any byte that begins no other token and is not printable ASCII.
inline constexpr int kOtherCharacter = 177;

}  // namespace admintool::esqlprep::token
