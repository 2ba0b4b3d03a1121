// The options of the synchronization client: one row for every command-line switch and profile
// name, with the kind of value it takes and whether it belongs to the run or to one
// synchronization. The row number is the option's id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace admintool::sync {

enum class OptDataType : uint8_t {
  kInt,       // a number
  kMem,       // a size value
  kStr,       // a text
  kSubList,   // a text; one enclosing pair of brackets is dropped
  kBool,      // a truth value; a switch alone means true
  kSkipBool,  // accepted and ignored: the host program gives them their meaning
  kSkipStr,
  kSkipInt,
  kCustom,      // a value with parsing of its own
  kCustomBool,  // a truth value with an effect of its own
};

enum class OptType : uint8_t { kSync, kStartup, kEither };

enum OptId : uint8_t {
  OPTID_A,
  OPTID_AUTHPARMS,
  OPTID_APPLYDNLDFILE,
  OPTID_CREATEDNLDFILE,
  OPTID_DNLDFILEEXTRA,
  OPTID_UPDATEGENNUM,
  OPTID_BACKGROUND,
  OPTID_BACKGROUNDRETRY,
  OPTID_C,
  OPTID_CACHEINIT,
  OPTID_CACHEMIN,
  OPTID_CACHEMAX,
  OPTID_KILLCONNECTIONS,
  OPTID_CONTINUEDOWNLOAD,
  OPTID_DL,
  OPTID_DO,
  OPTID_DOWNLOADREADSIZE,
  OPTID_DOWNLOADONLY,
  OPTID_EXTOPT,
  OPTID_IGNOREHOOKERRORS,
  OPTID_EK,
  OPTID_EP,
  OPTID_EU,
  OPTID_HCV,
  OPTID_HD,
  OPTID_HDP,
  OPTID_DNLDFAILLEN,
  OPTID_HEO,
  OPTID_HF,
  OPTID_FIXEDCACHE,
  OPTID_HIR,
  OPTID_HJ,
  OPTID_HN,
  OPTID_NOSTREAMCOMPRESS,
  OPTID_NOSCHEMACACHE,
  OPTID_UPLOADOUTPUTFILE,
  OPTID_HP,
  OPTID_HPCCX,
  OPTID_HPCCB,
  OPTID_HPCSX,
  OPTID_HPCSB,
  OPTID_HPSSX,
  OPTID_HPSSB,
  OPTID_HR,
  OPTID_HS,
  OPTID_HSFM,
  OPTID_STRICTLYIGNORETRIGGER,
  OPTID_UPLOADFAILLEN,
  OPTID_INSERTWIDTH,
  OPTID_HX,
  OPTID_IGNORESCHEDULING,
  OPTID_K,
  OPTID_L,
  OPTID_NEWTARVOSPWD,
  OPTID_TARVOSPWD,
  OPTID_PUBLICATION,
  OPTID_O,
  OPTID_OS,
  OPTID_OT,
  OPTID_P,
  OPTID_PCPLUS,
  OPTID_PCMINUS,
  OPTID_PD,
  OPTID_PING,
  OPTID_PO,
  OPTID_PP,
  OPTID_BIGQ,
  OPTID_LITTLEQ,
  OPTID_QI,
  OPTID_QC,
  OPTID_R,
  OPTID_REMOTEPROGRESSGREATER,
  OPTID_REMOTEPROGRESSLESS,
  OPTID_SUBSCRIPTION,
  OPTID_SC,
  OPTID_SG,
  OPTID_SM,
  OPTID_SP,
  OPTID_TRANSACTIONALUPLOAD,
  OPTID_TVUSER,
  OPTID_UC,
  OPTID_UD,
  OPTID_UI,
  OPTID_UM,
  OPTID_UN,
  OPTID_UPLOADONLY,
  OPTID_UPLOADROWCNT,
  OPTID_UX,
  OPTID_VERBOSITY,
  OPTID_WC,
  OPTID_WH,
  OPTID_LOGRENAMESIZE,
  OPTID_NOCHECKPROFILEOPTS,
  OPTID_COUNT,
};

struct OptData {
  std::string_view long_name;   // empty when there is none
  std::string_view cmd_switch;  // without the dash; empty when there is none
  OptDataType data;
  OptType scope;

  constexpr bool has_long_name() const { return !long_name.empty(); }
  constexpr bool has_switch() const { return !cmd_switch.empty(); }
};

const OptData& Option(OptId id);

// A long name (ignoring case, with the aliases "TarvosUID" and "Publications") unless
// `cmdline_only`, then a switch (case kept).
std::optional<OptId> FindDbsyncOption(std::string_view name, bool cmdline_only);

// How messages name an option: "LongName/switch", "LongName", or "-switch".
std::string FormatOptionForMsg(OptId id);

}  // namespace admintool::sync
