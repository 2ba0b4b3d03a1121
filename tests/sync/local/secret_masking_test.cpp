// Passwords do not reach what the client logs while masking is on.
#include "sync/local/options/secret_masking.h"

#include <gtest/gtest.h>

namespace admintool::sync {
namespace {

// A secret is replaced by as many asterisks as its written form has characters, and its quotes and
// doubled quotes count: 'a;b' becomes five and 'a''b' six. A semicolon inside quotes does not end
// the value. Names match in any case and also inside nested lists, whose other entries and quoting
// stay as they were.
TEST(SecretMasking, OptionTexts) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"sv=v1;mp=secret;inc=1k", "sv=v1;mp=******;inc=1k"},
      {"TarvosPwd='a;b';NewTarvosPwd=cd", "TarvosPwd=*****;NewTarvosPwd=**"},
      {"adr=(host=h;http_password=pw;http_proxy_password=px);ctp=https",
       "adr=(host=h;http_password=**;http_proxy_password=**);ctp=https"},
      {"AuthParms=a,b,c", "AuthParms=*****"},
      {"ADR='host=h;http_password=pw';CTP='https'", "ADR='host=h;http_password=**';CTP='https'"},
      {"adr=\"host=h;http_proxy_password=px\"", "adr=\"host=h;http_proxy_password=**\""},
      {"ADR='host=it''s;http_password=pw';CTP='https'",
       "ADR='host=it''s;http_password=**';CTP='https'"},
      // Extended options quoted inside a profile, and a doubled quote inside a password.
      {"n=p1;e='sch=EVERY:01:00;mp=secret'", "n=p1;e='sch=EVERY:01:00;mp=******'"},
      {"TarvosPwd='a''b';x=1", "TarvosPwd=******;x=1"},
      {"e='mp=\"q;r\";sv=v''1'", "e='mp=*****;sv=v''1'"},
      {"uid=dba; PWD = sql", "uid=dba; PWD = ***"},
      {"word;mp=x", "word;mp=*"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskOptionSecrets(c.text), c.masked) << c.text;
}

TEST(SecretMasking, CommandLineArguments) {
  struct Case {
    // The switch before the argument decides how the argument is treated, again in any case: -MN
    // hides like -mn.
    const char* previous;
    const char* argument;
    // The first flag covers the whole argument of -c, the second the synchronization passwords. An
    // encryption key after -ek is hidden even with both off, and after -e or -eu only the secret
    // entries inside the list are masked.
    bool hide_conn_str, hide_tv_pwd;
    const char* shown;
  } cases[] = {
      {"-c", "uid=dba;pwd=sql", true, true, "***************"},
      {"-c", "uid=dba", false, true, "uid=dba"},
      {"-mp", "pw", true, true, "**"},
      {"-MN", "pw", true, true, "**"},
      {"-mp", "pw", true, false, "pw"},
      {"-ek", "key", false, false, "***"},
      {"-ap", "p1,p2", false, true, "*****"},
      {"-e", "sv=1;mp=pw", false, true, "sv=1;mp=**"},
      {"-eu", "mn=new", false, true, "mn=***"},
      {"-e", "sv=1;mp=pw", false, false, "sv=1;mp=pw"},
      {"-u", "user", true, true, "user"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskArgument(c.previous, c.argument, c.hide_conn_str, c.hide_tv_pwd), c.shown)
        << c.previous << ' ' << c.argument;
  }
}

}  // namespace
}  // namespace admintool::sync
