// Properties, and the functions that tell about the connection and the catalog.
#include "dbserver/catalog/system_tables.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/functions/functions.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/values/text_rules.h"
#include "locale/collation/collation.h"

namespace dbserver {
namespace {

constexpr Domain kText = Domain::kLongVarchar;
constexpr uint32_t kNameWidth = 128;

// An unknown property is NULL. A connection's options are properties of it too.
Result<Value> ReadProperty(Session& session, PropertyScope scope, std::string_view name,
                           std::string_view detail = {}) {
  std::optional<std::string> text;
  if (const Property* property = session.engine().registry().FindProperty(scope, name)) {
    text = TRY((*property)(session, detail));
  } else if (scope == PropertyScope::kConnection) {
    text = session.options().Get(name);
  }
  return text ? Value::Text(*text) : Value::Null(kText);
}

Function PropertyReader(PropertyScope scope, bool extended = false) {
  return {.parameters = std::vector(extended ? 2 : 1, kText),
          .optional = extended ? 1U : 0U,
          .result = ReturnsVarchar(kMaxShortWidth),
          .body = [scope](Frame& frame, Arguments arguments) {
            return ReadProperty(frame.session, scope, arguments[0].bytes(),
                                arguments.size() > 1 ? arguments[1].bytes() : "");
          }};
}

Function OfSession(Type type, Result<Value> (*read)(Session&)) {
  return {.result = Returns(type),
          .body = [read](Frame& frame, Arguments) { return read(frame.session); }};
}

// The tools read the major number at positions 1 and 11, and the version behind the first slash.
Result<Value> VersionText(Session& session) {
  return Value::Text(session.engine().older_generation()
                         ? "12.7 (64)/12.7.0/ESD 5/"
                         : Concat("16.0 (64)/", ProductVersion(false), '/'));
}

Result<Value> RowCountOf(Frame& frame, Arguments arguments) {
  const TableDefPtr table =
      TRY(frame.session.catalog().GetTable(static_cast<ObjectId>(arguments[0].integer())));
  return Value::Integer(table->kind == TableKind::kBase ? TRY(CountRows(frame.session, *table))
                                                        : 0);
}

Result<Value> UserIdOf(Frame& frame, Arguments arguments) {
  if (arguments.empty()) return Value::Integer(frame.session.user().id);
  const std::optional<User> user = TRY(frame.session.catalog().FindUser(arguments[0].bytes()));
  return user ? Value::Integer(user->id) : Value::Null(Domain::kBigInt);
}

std::string OnOrOff(bool on) { return on ? "On" : "Off"; }

std::string AccentRule(const TextRules& text) {
  const auto rule = text.collation(Family::kText).get_accent_sensitivity();
  return rule == admintool::ACCENT_SENSITIVE_FRENCH ? "French"
                                                    : OnOrOff(rule == admintool::ACCENT_SENSITIVE);
}

// By the naming standard `authority`; our own label if that is unknown or has none.
std::string CharsetLabel(const admintool::CharsetInfo* charset, std::string_view authority) {
  using namespace admintool::label_standard;
  constexpr std::pair<std::string_view, uint32_t> kStandards[] = {
      {"IANA", kIana}, {"MIME", kMime}, {"Java", kJava}, {"ICU", kIcu}, {"HBX", kHbx}};
  for (const auto& [name, standard] : kStandards) {
    if (SameName(name, authority)) return admintool::CharsetInfo::safe_label(charset, standard);
  }
  return charset->orv_label();
}

void RegisterProperties(Registry& registry) {
  const auto add = [&](PropertyScope scope, std::string_view name, std::string (*read)(Session&)) {
    registry.AddProperty(scope, name, [read](Session& session, std::string_view) -> PropertyValue {
      return read(session);
    });
  };
  using enum PropertyScope;
  add(kServer, "ProductName", [](Session&) -> std::string { return "Quendra"; });
  add(kServer, "ProductVersion",
      [](Session& s) { return std::string(ProductVersion(s.engine().older_generation())); });
  registry.AddProperty(kDatabase, "Charset",
                       [](Session& session, std::string_view authority) -> PropertyValue {
                         return CharsetLabel(session.text().charset(), authority);
                       });
  add(kDatabase, "NCharCharset", [](Session& s) -> std::string {
    return s.text().collation(Family::kNationalText).charset()->orv_label();
  });
  add(kDatabase, "CaseSensitive", [](Session& s) { return OnOrOff(s.text().case_sensitive()); });
  add(kDatabase, "AccentSensitive", [](Session& s) { return AccentRule(s.text()); });
  add(kDatabase, "BlankPadding", [](Session& s) { return OnOrOff(s.text().blank_padding()); });
  add(kConnection, "UserID", [](Session& s) { return s.user().name; });

  for (const auto& [name, family] : {std::pair{"Collation", Family::kText},
                                     std::pair{"NCharCollation", Family::kNationalText}}) {
    registry.AddProperty(
        kDatabase, name,
        [family = family](Session& session, std::string_view detail) -> PropertyValue {
          const TextRules& text = session.text();
          if (SameName(detail, "Specification")) return text.specification(family);
          return text.collation(family).collinfo()->orv_collation_label();
        });
  }
}

}  // namespace

void RegisterSystemFunctions(Registry& registry) {
  using R = Result<Value>;
  constexpr Type kName{Domain::kVarchar, kNameWidth};
  RegisterProperties(registry);
  registry.AddFunction("property", PropertyReader(PropertyScope::kServer));
  registry.AddFunction("db_property", PropertyReader(PropertyScope::kDatabase));
  registry.AddFunction("db_extended_property", PropertyReader(PropertyScope::kDatabase, true));
  registry.AddFunction("connection_property", PropertyReader(PropertyScope::kConnection));

  for (const char* name : {"db_name", "current database"}) {
    registry.AddFunction(name, OfSession(kName, [](Session& session) {
                           return ReadProperty(session, PropertyScope::kDatabase, "Name");
                         }));
  }
  registry.AddFunction(
      "current user", OfSession(kName, [](Session& s) -> R { return Value::Text(s.user().name); }));
  registry.AddFunction("@@version", OfSession(kName, VersionText));
  registry.AddFunction("@@identity",
                       OfSession(Type::Of(Domain::kUnsignedBigInt),
                                 [](Session& s) -> R { return Value::Unsigned(s.last_identity); }));
  registry.AddFunction("@@rowcount", OfSession(Type::Of(Domain::kBigInt), [](Session& s) -> R {
                         return Value::Integer(s.last_row_count);
                       }));

  registry.AddFunction(
      "user_id",
      {.parameters = {kText}, .optional = 1, .result = Returns(Domain::kBigInt), .body = UserIdOf});
  registry.AddFunction(
      "user_name", OfSession(kName, [](Session& s) -> R { return Value::Text(s.user().name); }));
  registry.AddFunction("table_row_count", {.parameters = {Domain::kUnsignedInt},
                                           .result = Returns(Domain::kBigInt),
                                           .body = RowCountOf});
  registry.AddFunction("varexists",
                       {.parameters = {kText},
                        .result = Returns(Domain::kInteger),
                        .body = [](Frame& frame, Arguments arguments) {
                          const Expr name{.kind = Expr::Kind::kName, .name = arguments[0].bytes()};
                          return Value::Integer(frame.FindVariable(name) ? 1 : 0, Domain::kInteger);
                        }});
}

}  // namespace dbserver
