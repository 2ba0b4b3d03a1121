/*
 * Keeps a connection's option settings and passes them to the code that obeys them. Load reads the
 * stored rows of the user and PUBLIC into one map, and a second map holds the temporary settings,
 * which a lookup tries first. Set checks rights and the value, then changes the temporary map or
 * writes SYS.SYSOPTION through Store. The caster, the transaction's wait settings and a struct for
 * frequent use hold copies, so a change to either map reaches them only when Apply has run.
 */
#include "dbserver/engine/options.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/sql/parser.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

using Kind = OptionDef::Kind;

constexpr uint32_t kNoDatabaseId = INT32_MAX;
constexpr uint32_t kMaxIsolationLevel = 3;
constexpr uint32_t kYearsPerCentury = 100;

// The whole text has to be digits that fit 32 bits: an empty text, "-1", "12a" and "4294967296"
// all give nothing.
std::optional<uint32_t> ReadNumber(std::string_view text) {
  uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// A switch is kept as "On" or "Off", however it was written.
Result<std::string> Normalize(const OptionDef& option, const std::string& value) {
  switch (option.kind) {
    case Kind::kSwitch:
      if (SameName(value, "on") || value == "1") return "On";
      if (SameName(value, "off") || value == "0") return "Off";
      break;
    case Kind::kNumber:
      // For isolation_level, whose maximum is 3, "3" passes, while "4" fails, and so does "x"
      // because it counts as UINT32_MAX.
      if (ReadNumber(value).value_or(UINT32_MAX) <= option.max) return value;
      break;
    case Kind::kFixedOn:
      if (SameName(value, "on") || value == "1") return "On";
      break;
    case Kind::kText:
      return value;
  }
  return Fail(Code::kInvalidOptionSetting, "Option '", option.name, "' cannot be '", value, "'.");
}

// Nothing behind the "=" gives no value, which asks for removal, whereas '' gives an empty one. A
// sign is joined to what follows, so - 5 becomes "-5".
std::optional<std::string> ParseSetting(Parser& parser) {
  if (parser.AtEnd() || parser.Sees(";") || parser.Sees("end")) return std::nullopt;
  if (parser.SeesString()) return parser.String();
  const std::string sign = parser.Accept("-") ? "-" : "";
  return sign +
         (parser.Peek().kind == Token::Kind::kNumber ? parser.Next().value : parser.AnyName());
}

StatementPtr ParseSetOption(Parser& parser, bool temporary) {
  QualifiedName name{.name = parser.AnyName()};
  // The first name is the option's until a dot follows; then it turns out to be the owner, as in
  // PUBLIC.blocking.
  if (parser.Accept(".")) name = {name.name, parser.AnyName()};
  parser.Expect("=");
  return MakeStatement([temporary, name, value = ParseSetting(parser)](Frame& frame) {
    return frame.session.options().Set(frame, temporary, name.owner, name.name, value);
  });
}

// Gives PUBLIC a row for each registered option. It reads the registry when it runs, so options
// registered after RegisterOptions are included.
Status SeedOptions(Session& session) {
  for (const auto& [folded, option] : session.engine().registry().options()) {
    TRY(session.Run(
        "insert into SYS.SYSOPTION values (?, ?, ?)",
        {Value::Integer(kPublicRole), Value::Text(folded), Value::Text(option.default_value)}));
  }
  return {};
}

}  // namespace

Options::Options(Session& session) : session_(session), caster_(session.text()) {}

// PUBLIC's rows come first, so the user's row for the same option overwrites them: "On" for PUBLIC
// and then "Off" for the user leaves "Off". The map is cleared only after the query has succeeded,
// so a failed one keeps the former settings.
Status Options::Load() {
  const std::vector<Row> rows = TRY(session_.Query(
      "select \"option\", setting from SYS.SYSOPTION where user_id in (:public, :user) "
      "order by if user_id = :public then 0 else 1 endif",
      {Value::Integer(kPublicRole), Value::Integer(session_.user().id)}));
  stored_.clear();
  for (const Row& row : rows) stored_[row[0].bytes()] = row[1].bytes();
  Apply();
  return {};
}

std::optional<std::string> Options::Get(std::string_view name) const {
  const std::string folded = FoldName(name);
  for (const Settings* settings : {&temporary_, &stored_}) {
    if (const auto found = settings->find(folded); found != settings->end()) return found->second;
  }
  // Reached before Load, or for an option without a stored row. No value comes back only if the
  // registry does not know the name either.
  const OptionDef* option = session_.engine().registry().FindOption(name);
  return option != nullptr ? std::optional(option->default_value) : std::nullopt;
}

bool Options::IsOn(std::string_view name) const { return SameName(Get(name).value_or(""), "on"); }

uint32_t Options::Number(std::string_view name) const {
  return ReadNumber(Get(name).value_or("")).value_or(0);
}

// Asks the table because the maps hold only this connection's settings. The user's own row wins
// over PUBLIC's; without either there is no value, as the registered default is not consulted.
Result<std::optional<std::string>> Options::GetFor(std::string_view user, std::string_view name) {
  for (const UserId id : {TRY(session_.catalog().GetUser(user)).id, kPublicRole}) {
    const std::vector<Row> rows =
        TRY(session_.Query("select setting from SYS.SYSOPTION where user_id = ? and \"option\" = ?",
                           {Value::Integer(id), Value::Text(FoldName(name))}));
    if (!rows.empty()) return rows[0][0].bytes();
  }
  return std::nullopt;
}

Status Options::Set(Frame& frame, bool temporary, std::string_view user, std::string_view name,
                    const std::optional<std::string>& value) {
  const User target = user.empty() ? session_.user() : TRY(session_.catalog().GetUser(user));
  const bool own = target.id == session_.user().id;
  if (!own) TRY(session_.catalog().RequireDba(frame.user, "set the options of others"));
  if (temporary && !own) {
    return Fail(Code::kNotImplemented, "A temporary setting can only be the connection's own.");
  }
  // An option that the server does not know comes into being with its setting for PUBLIC.
  if (target.id != kPublicRole && !Get(name)) {
    return Fail(Code::kInvalidOption, "There is no option '", name, "'.");
  }
  std::optional<std::string> setting = value;
  if (const OptionDef* option = session_.engine().registry().FindOption(name)) {
    // An empty value means removal unless the option is a text, where it is a setting of its own.
    // For PUBLIC, removing a registered option's setting stores the default instead, so its row
    // stays.
    if (value && value->empty() && option->kind != Kind::kText) setting.reset();
    if (setting) setting = TRY(Normalize(*option, *setting));
    if (!setting && target.id == kPublicRole) setting = option->default_value;
  }

  if (!temporary) return Store(frame, target, name, setting);
  // Without a value, the erased entry uncovers the stored setting again.
  temporary_.erase(FoldName(name));
  if (setting) temporary_[FoldName(name)] = *setting;
  Apply();
  return {};
}

Status Options::Store(Frame& frame, const User& user, std::string_view name,
                      const std::optional<std::string>& value) {
  TRY(ChangeSchema(frame, [&](SchemaChange& change) {
    const LeadBytes& lead_bytes = session_.text().lead_bytes();
    change.logged_text =
        Concat("SET OPTION ", QuoteName(user.name, lead_bytes), '.', QuoteName(name, lead_bytes),
               " = ", value ? QuoteString(*value, lead_bytes) : "");
    // The delete needs these two values as its key; the insert takes the setting as a third.
    Row row{Value::Integer(user.id), Value::Text(FoldName(name))};
    if (!value)
      return session_.Run("delete SYS.SYSOPTION where user_id = ? and \"option\" = ?", row);
    row.push_back(Value::Text(*value));
    return session_.Run("insert into SYS.SYSOPTION on existing update values (?, ?, ?)", row);
  }));
  // A temporary setting would hide the permanent one just written, so it goes. The stored map is
  // not touched here; only Load fills it.
  if (user.id == session_.user().id && temporary_.erase(FoldName(name)) > 0) Apply();
  return {};
}

void Options::Apply() {
  const uint32_t database_id = Number("global_database_id");
  // The whole struct is replaced, which puts clock_step back to 1 when truncation has been turned
  // off. The registered default of global_database_id, 2147483647, stands for no ID and becomes
  // nullopt.
  frequent_ = {IsOn("chained"), IsOn("fire_triggers"), IsOn("wait_for_commit"),
               database_id == kNoDatabaseId ? std::nullopt : std::optional<int64_t>(database_id)};
  if (IsOn("truncate_timestamp_values")) {
    // An increment of 0 is raised to 1, so the clock step is never zero.
    frequent_.clock_step = std::max(1U, Number("default_timestamp_increment"));
  }
  // The values go in by position, in the order of the struct's fields. Each Get is dereferenced
  // unchecked, which works because RegisterOptions gives these names a default; dropping one of
  // them there would break this.
  caster_.formats = {*Get("date_format"),      *Get("time_format"),
                     *Get("timestamp_format"), *Get("timestamp_with_time_zone_format"),
                     *Get("date_order"),       Number("nearest_century")};
  WaitSettings& waits = session_.transaction().settings();
  waits.blocking = IsOn("blocking");
  waits.isolation_level = static_cast<int>(Number("isolation_level"));
  waits.blocking_timeout = std::chrono::milliseconds(Number("blocking_timeout"));
  waits.blocking_others_timeout = std::chrono::milliseconds(Number("blocking_others_timeout"));
  // Plans hold literals that were read under the date options.
  session_.NamesChanged();
}

void RegisterOptions(Registry& registry) {
  // The date options take their defaults from this struct, so the values are not written down a
  // second time here.
  const DateFormats formats;
  const auto options = std::to_array<OptionDef>({
      {"blocking", "On", Kind::kSwitch},
      {"blocking_others_timeout", "0", Kind::kNumber},
      {"blocking_timeout", "0", Kind::kNumber},
      {"chained", "On", Kind::kSwitch},
      {"date_format", formats.date},
      {"date_order", formats.order},
      {"default_timestamp_increment", "1", Kind::kNumber},
      {"fire_triggers", "On", Kind::kSwitch},
      {"global_database_id", std::to_string(kNoDatabaseId), Kind::kNumber},
      {"isolation_level", "0", Kind::kNumber, kMaxIsolationLevel},
      {"nearest_century", std::to_string(formats.nearest_century), Kind::kNumber, kYearsPerCentury},
      {"time_format", formats.time},
      {"timestamp_format", formats.timestamp},
      {"timestamp_with_time_zone_format", formats.zoned},
      {"truncate_timestamp_values", "Off", Kind::kSwitch},
      {"wait_for_commit", "Off", Kind::kSwitch},
      // The dialect has these always.
      {"escape_character", "On", Kind::kFixedOn},
      {"quoted_identifier", "On", Kind::kFixedOn},
      {"tsql_hex_constant", "On", Kind::kFixedOn},
      // The tools set these, and they change nothing here.
      {"delayed_commit_timeout", "500", Kind::kNumber},
      {"delayed_commits", "Off", Kind::kSwitch},
      {"non_keywords", ""},
      {"sql_flagger_error_level", "Off"},
      {"st_geometry_asbinary_format", "WKB"},
      {"st_geometry_on_invalid", "Error"},
  });
  for (const OptionDef& option : options) registry.AddOption(option);
  registry.AddSeed(SeedOptions);

  registry.AddStatement("set option", [](Parser& parser) { return ParseSetOption(parser, false); });
  registry.AddStatement("set temporary option",
                        [](Parser& parser) { return ParseSetOption(parser, true); });
}

}  // namespace dbserver
