// Statements, and the two easy ways to make one. Registry::AddStatement ties a statement's first
// words to the function that parses the rest:
//
//   StatementPtr ParseDropWidget(Parser& parser) {
//     return MakeSchemaStatement([name = parser.Name()](SchemaChange& change) -> Status {
//       return change.session.Run("delete from SYS.SYSWIDGET where name = ?", {Value::Text(name)});
//     });
//   }
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbserver/catalog/definitions.h"
#include "dbserver/engine/client_session.h"
#include "dbserver/sql/syntax.h"

namespace dbserver {

class Frame;
class Parser;

// Belongs to one session, so it may cache what it has looked up.
class Statement {
 public:
  virtual ~Statement() = default;

  // Others run a statement through Frame::Run.
  virtual Status Execute(Frame& frame) const = 0;
  // Once for each of the `rows` equal parts of the frame's inputs. The caller makes it atomic.
  virtual Status ExecuteArray(Frame& frame, size_t rows) const;
  // Whether a cursor on it is one for PUT alone.
  virtual bool Inserts() const { return false; }
  // Fills in the types of the markers, and the outputs if there are none yet. Changes nothing.
  virtual Status Describe(Frame&, Description&) const { return {}; }

  std::string text;  // as it was written
};

using StatementPtr = std::shared_ptr<Statement>;

struct Batch {
  std::vector<StatementPtr> statements;
  std::vector<std::string> markers;
};

// Null after an error.
StatementPtr ParseStatement(Parser& parser);
// Statements separated by semicolons, up to the end of the text or END, ELSE or ELSEIF.
std::vector<StatementPtr> ParseStatements(Parser& parser);

StatementPtr MakeStatement(std::function<Status(Frame&)> execute);

struct SchemaChange {
  Frame& frame;
  Session& session;
  UserId user;
  // What the listeners are told. A statement replaces it if it holds a secret, and empties it if
  // there is nothing to tell.
  std::string logged_text;
};

using SchemaAction = std::function<Status(SchemaChange&)>;

// A statement that changes the catalog. It commits what went before, locks those of `tables` that
// exist, and runs `action` as a transaction of its own, after which all sessions read the catalog
// anew.
StatementPtr MakeSchemaStatement(SchemaAction action, std::vector<QualifiedName> tables = {});
// The same for a statement that decides only when it runs.
Status ChangeSchema(Frame& frame, const SchemaAction& action,
                    const std::vector<QualifiedName>& tables = {});

}  // namespace dbserver
