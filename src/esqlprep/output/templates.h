// All the C text that the preprocessor writes, other than what it copies from its input.
//
// In a template, "%s" and "%d" stand for the next argument, "%c" for the expression that names the
// SQLCA and "%%" for a percent sign. Anything else behind a "%" gives "?".
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace admintool::esqlprep {

// A template cut at its directives, which the compiler does, so that writing it needs no search.
class TemplatePieces {
 public:
  // A text, and the directive behind it, if any.
  struct Piece {
    std::string_view text;
    char directive = '\0';  // none behind the last text
  };

  constexpr explicit TemplatePieces(std::string_view text) {
    // A "%" in the last place is text.
    for (size_t mark; (mark = text.find('%')) != text.npos && mark + 1 < text.size();) {
      Add({text.substr(0, mark), text[mark + 1]});
      text.remove_prefix(mark + 2);
    }
    Add({text});
  }

  std::span<const Piece> pieces() const { return {pieces_.data(), count_}; }
  // The length of the texts together.
  size_t text_size() const { return text_size_; }

 private:
  static constexpr size_t kMaxPieces = 12;

  constexpr void Add(Piece piece) {
    // A template with more directives is no constant.
    if (count_ == kMaxPieces) throw "too many directives";
    pieces_[count_++] = piece;
    text_size_ += piece.text.size();
  }

  std::array<Piece, kMaxPieces> pieces_{};
  size_t count_ = 0;
  size_t text_size_ = 0;
};

struct a_string {
  constexpr explicit a_string(std::string_view text) : a_string(text, text) {}
  constexpr a_string(std::string_view text, std::string_view variant)
      : pieces(text), kldys_pieces(variant) {}

  TemplatePieces pieces;
  TemplatePieces kldys_pieces;  // for the embedded database
};

namespace code {

// The frame of the file and of a statement.
inline constexpr a_string kText{"%s"};
inline constexpr a_string kNewline{"\n"};
inline constexpr a_string kLineDirective{"#line %d \"%s\"\n"};
inline constexpr a_string kBanner{
    "// *************************************************\n"
    "// ********* GENERATED FILE - DO NOT EDIT! *********\n"
    "// *************************************************\n"
    "\n"};
inline constexpr a_string kTargetSystem{"#define _SQL_OS_%s\n"};
inline constexpr a_string kMajorVersion{"#define _SQL_EPREP_VERSION_MAJOR %d\n"};
inline constexpr a_string kMinorVersion{"#define _SQL_EPREP_VERSION_MINOR %d\n"};
inline constexpr a_string kMaintenanceVersion{"#define _SQL_EPREP_VERSION_MAINT %d\n"};
inline constexpr a_string kClientVersion{"#define _SQL_EPREP_DBCLIENT_VERSION %d\n"};
inline constexpr a_string kIncludeSqlca{
    "#include \"sqlca.h\"\n"
    "#include \"sqldef.h\"\n"
    "#ifdef __cplusplus\n"
    "    extern \"C\" {\n"
    "#endif\n"
    "extern SQLCA sqlca;\n"
    "extern SQLCA *sqlcaptr;\n"
    "#ifdef __cplusplus\n"
    "    }\n"
    "#endif\n",
    "#include \"klglobal.h\"\n\nextern SQLCA sqlca;\nextern SQLCA *sqlcaptr;\n"};
inline constexpr a_string kIncludeSqlda{"#include \"sqlda.h\"\n", ""};
inline constexpr a_string kSetSqlca{
    "#ifdef SQLCAPTR\n#undef SQLCAPTR\n#endif\n#define SQLCAPTR %c\n"};
inline constexpr a_string kOwnSqlcode{"#define __SQLCODE SQLCAPTR->sqlcode\n#undef SQLCODE\n"};
inline constexpr a_string kOwnSqlstate{
    "#define __SQLSTATE SQLCAPTR->sqlstate\n"
    "#undef SQLSTATE\n"
    "#include <string.h>\n"};
inline constexpr a_string kOpenBlock{"\t{\n"};
inline constexpr a_string kCloseBlock{"\t}\n"};
inline constexpr a_string kOpenComment{"/* "};
inline constexpr a_string kCloseComment{" */\n"};
inline constexpr a_string kVerifyVersion{"\tdb_verify_version_%d();\n"};
inline constexpr a_string kOnError{"if( %s->sqlcode < 0 ) %s;\n"};
inline constexpr a_string kOnWarning{"if( %s->sqlcode > 100 ) %s;\n"};
inline constexpr a_string kOnNotFound{"if( %s->sqlcode == 100 ) %s;\n"};
inline constexpr a_string kCopySqlcode{"#ifdef __SQLCODE\nSQLCODE = __SQLCODE;\n#endif\n"};
inline constexpr a_string kCopySqlstate{
    "#ifdef __SQLSTATE\nstrncpy(SQLSTATE,__SQLSTATE,6);\n#endif\n"};

// Calls. A "%s" behind the function's name is the suffix for wide characters.
inline constexpr a_string kConnectString{"\tdb_string_connect%s( %c, %s );\n"};
inline constexpr a_string kConnect{"\tdbpp_connect_40%s( %c, %s, %s, %s, %s, %s );\n"};
inline constexpr a_string kDisconnect{"\tdbpp_disconnect%s( %c, %s );\n"};
inline constexpr a_string kSetConnection{"\tdbpp_setconnect%s( %c, %s );\n"};
inline constexpr a_string kDropStatement{"\tdbpp_dropstmt( %c, %s, %s, &%s );\n"};
inline constexpr a_string kPrepare{
    "\tdbpp_prepare_describe_16%s( %c, %s, %s, &%s, %s, %s, %s, %d, %d, %d );\n"};
inline constexpr a_string kPrepareAndExecute{
    "\tdbpp_prepare_describe_exec_16%s( %c, %s, %s, &%s, %s, %s, %s, %d, %d, %d );\n"};
inline constexpr a_string kExecute{"\tdbpp_execute_into( %c, %s, %s, &%s, %s, %s );\n"};
inline constexpr a_string kExecuteArray{"\tdbpp_execute_array( %c, %s, %s, &%s, %s, %s, %s );\n"};
inline constexpr a_string kExecuteText{"\tdbpp_prepare_exec_drop%s( %c, %s, %s, %s );\n"};
inline constexpr a_string kExecuteImmediate{"\tdbpp_execute_imm%s( %c, %s, %d );\n"};
inline constexpr a_string kDeclare{"\tdbpp_declare( %c, %s, %s, %s, &%s, %d );\n"};
inline constexpr a_string kDescribe{"\tdbpp_describe( %c, %s, %s, &%s, %s, %d );\n"};
inline constexpr a_string kDescribeCursor{"\tdbpp_describe_cursor( %c, %s, %s, %d );\n"};
inline constexpr a_string kDescribeNames{
    "\tdbpp_describe_names( %c, %s, %s, %s%s, %s, %s, %d, %d );\n"};
inline constexpr a_string kDescribeUserTypes{
    "\tdbpp_describe_usertypes( %c, %s, %s, &%s, %s, %d, %d );\n"};
inline constexpr a_string kDescribeUserTypesCursor{
    "\tdbpp_describe_usertypes_cursor( %c, %s, %s, %d, %d );\n"};
inline constexpr a_string kDescribeUserTypesNames{
    "\tdbpp_describe_usertypes_names( %c, %s, %s, %s%s, %s, %s, %d, %d, %d );\n"};
inline constexpr a_string kOpen{"\tdbpp_open( %c, %s, %s, %s, &%s, %s, %s, %s, %d );\n"};
inline constexpr a_string kOpenByVariable{
    "\tdbpp_open( %c, %s, SQLNULL, SQLNULL, SQLNULL, %s, %s, %s, %d );\n"};
inline constexpr a_string kExplain{"\tdbpp_explain( %c, %s, %d, %s );\n"};
inline constexpr a_string kFetch{"\tdbpp_fetch( %c, %s, %s, (long int)%s, %s, %s, %d );\n"};
inline constexpr a_string kFetchArray{
    "\tdbpp_fetch_array( %c, %s, %d, (long int)%s, %s, %s, %d, %s );\n"};
inline constexpr a_string kGetData{"\tdbpp_get_data( %c, %s, %s, (long int)%s, %s, %d );\n"};
inline constexpr a_string kPut{"\tdbpp_put_into( %c, %s, %s, %s );\n"};
inline constexpr a_string kPutArray{"\tdbpp_put_array( %c, %s, %s, %s, %s );\n"};
inline constexpr a_string kUpdate{"\tdbpp_update( %c, %s, %s );\n"};
inline constexpr a_string kDelete{"\tdbpp_delete( %c, %s, %s, %s );\n"};
inline constexpr a_string kResume{"\tdbpp_resume( %c, %s );\n"};
inline constexpr a_string kClose{"\tdbpp_close( %c, %s );\n"};
inline constexpr a_string kSetOption{"\tdbpp_setoption( %c, %d, %s, %s, %s );\n"};
inline constexpr a_string kGetOption{"\tdbpp_getoption( %c, %d, %s, %s, %s );\n"};
inline constexpr a_string kCommit{"\tdbpp_commit( %c, %d );\n"};
inline constexpr a_string kRollback{"\tdbpp_rollback( %c, %d );\n"};

// Declarations of host variables.
inline constexpr a_string kDeclVarchar{"DECL_VARCHAR(%d) %s;"};
inline constexpr a_string kDeclNvarchar{"DECL_NVARCHAR(%d) %s;"};
inline constexpr a_string kDeclBinary{"DECL_BINARY(%d) %s;"};
inline constexpr a_string kDeclLongVarchar{"DECL_LONGVARCHAR(%d) %s = {%dL,0,0,\"\"};"};
inline constexpr a_string kDeclLongNvarchar{"DECL_LONGNVARCHAR(%d) %s = {%dL,0,0,\"\"};"};
inline constexpr a_string kDeclLongBinary{"DECL_LONGBINARY(%d) %s = {%dL,0,0,\"\"};"};
inline constexpr a_string kDeclLongExtern{"DECL_LONG%s(%d) %s;"};
inline constexpr a_string kDeclDecimal{"DECL_DECIMAL(%d,%d) %s;"};
inline constexpr a_string kDeclFixcharPointer{"char\t*%s %s;"};
inline constexpr a_string kDeclFixchar{"DECL_FIXCHAR(%d) %s;"};
inline constexpr a_string kDeclNfixchar{"DECL_NFIXCHAR(%d) %s;"};
inline constexpr a_string kDeclVariablePointer{"char\t*%s %s;"};
inline constexpr a_string kDeclVariable{"char\t%s[%d] %s;"};

// The descriptor of a statement's host variables.
inline constexpr a_string kSqldaType{
    "%sstruct { unsigned char sqldaid[8]; a_sql_int32   sqldabc; short int sqln; short int sqld; "
    "SQLDA_VARIABLE sqlvar[%d];} %s"};
inline constexpr a_string kSqldaHead{
    "    = { {'S','Q','L','D','A',' ',' ',' '},    sizeof(SQLDA)+(%d-1)*sizeof(SQLDA_VARIABLE),    "
    "%d, %d"};
inline constexpr a_string kSqldaEntriesBegin{", {\n"};
inline constexpr a_string kSqldaEntry{"      { %s, %d, 0L, 0L, {0,{0}}}"};
inline constexpr a_string kSqldaEntriesEnd{"\n    }"};
inline constexpr a_string kSqldaEnd{" };\n"};
inline constexpr a_string kSqldaEntrySeparator{",\n"};
inline constexpr a_string kEntryData{"\t%s->sqlvar[%d].sqldata = (void *)(%s(%s));\n"};
inline constexpr a_string kEntryType{"\t%s->sqlvar[%d].sqltype = (unsigned short)%s;\n"};
inline constexpr a_string kEntryLength{"\t%s->sqlvar[%d].sqllen = %dL;\n"};
inline constexpr a_string kEntryIndicator{"\t%s->sqlvar[%d].sqlind = (short int *)(%s(%s));\n"};
inline constexpr a_string kSqldaCapacity{"\t%s->sqln = %d;\n"};
inline constexpr a_string kSqldaCount{"\t%s->sqld = %d;\n"};

// The descriptor statements.
inline constexpr a_string kAllocDescriptor{"%s = alloc_descriptor( SQLCAPTR, %s ); \n"};
inline constexpr a_string kDeallocDescriptor{"%s = dealloc_descriptor( SQLCAPTR, %s );\n"};
inline constexpr a_string kGetDescriptorCount{"%s = get_descriptor_count( SQLCAPTR, %s );\n"};
inline constexpr a_string kCheckDescriptorNull{
    "check_descriptor_null_value( SQLCAPTR, %s, %s );\n"};
inline constexpr a_string kGetDescriptorField{
    "%s = get_descriptor_field( SQLCAPTR, %s, %s, %s, %s, %s );\n"};
inline constexpr a_string kGetDescriptorName{
    "get_descriptor_name( SQLCAPTR, %s, %s, %s, %s, %s, %s, %s);\n"};
inline constexpr a_string kGetDescriptorData{
    "get_descriptor_data( SQLCAPTR, %s, %s, %s, %s, %s, %s, %s);\n"};
inline constexpr a_string kSetDescriptorField{
    "set_descriptor_field( SQLCAPTR, %s, %s, %s, %s, %s, %s );\n"};
inline constexpr a_string kSetDescriptorCount{"set_descriptor_count( SQLCAPTR, %s, %s );\n"};
inline constexpr a_string kSetDescriptorData{
    "set_descriptor_data( SQLCAPTR, %s, %s, %s, %s, %s, %s, %s);\n"};

// Variables and texts that the preprocessor adds.
inline constexpr a_string kProgramName{
    "static char         *__SQL_ProgName = {(char *)\"%s\"};\n",
    "static char KL_CONST * KL_CONST __SQL_ProgName = {\"%s\"};\n"};
inline constexpr a_string kStatementNumber{"%s a_sql_statement_number %s = 0;\n"};
inline constexpr a_string kStringBegin{"static char %s[] = \"", "static char KL_CONST %s[] = \""};
inline constexpr a_string kStringEnd{"\";\n"};
inline constexpr a_string kArrayBegin{"static char %s[] = {", "static char KL_CONST %s[] = {"};
inline constexpr a_string kArrayElement{"'%s',"};
inline constexpr a_string kArrayEnd{"'\\0' };\n"};

}  // namespace code
}  // namespace admintool::esqlprep
