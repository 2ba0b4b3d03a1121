// The command line as a parameter record: what each switch stores, and which arguments are bad.
#include <admintool/sync.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// An argument vector whose texts the parser may shorten, and a record filled from it.
struct Parsed {
  // Each argument is copied into its own string, so the parser gets writable text although the
  // test passes literals. The program name goes in first, which makes argument numbers start at 1,
  // as on a real command line.
  explicit Parsed(std::initializer_list<const char*> args) {
    texts.emplace_back("dbtvsync");
    for (const char* arg : args) texts.emplace_back(arg);
    // The pointers are taken only once every text is in place. A growing vector moves its strings,
    // and a short string keeps its characters inside itself, so a pointer taken in the loop above
    // could dangle.
    for (std::string& text : texts) argv.push_back(text.data());
    // The parser is given no count, so this null is the only mark of where the arguments end.
    argv.push_back(nullptr);
    // The defaults must be in place before parsing, because a switch changes just its own fields.
    DbtvsyncInitCmdObj(&record);
    result = DbtvsyncParseCmdline(&record, argv.data(), &badparm, &info);
  }
  // This runs after a failed parse too, so a record that was only partly filled must also be fit
  // to free.
  ~Parsed() { DbtvsyncFreeCmdMem(&record); }
  // A copy would hold pointers into the other object's texts, and both destructors would free the
  // same record memory.
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;

  std::vector<std::string> texts;
  std::vector<char*> argv;
  a_sync_db record{};
  DbsyncParseCmdlineInfo info{};
  // Index into argv, where 0 is the program name. The list switch leaves ~0u here instead of an
  // index.
  unsigned badparm = 0;
  int result = 0;
};

// Makes a null field comparable: building a std::string from a null pointer is undefined, while
// "(null)" simply fails to match the expected text.
std::string Text(const char* text) { return text ? text : "(null)"; }

// One accepted command line and the condition its record must meet. The list only refers to its
// array, which lives as long as the table because the braces initialize the member directly; a
// copy of a Stored that outlives the table would dangle.
struct Stored {
  std::initializer_list<const char*> args;
  std::function<bool(const a_sync_db&)> holds;
  const char* what;
};

TEST(CommandLine, StoresEachKindOfOption) {
  // Cache sizes are stored in bytes with suffix 'B': 3M is 3 * 1048576 = 3145728. A percentage
  // keeps its plain number with suffix 'P'. 4095M is 4293918720, the last whole megabyte count
  // that fits in 32 bits, while -hw reduces 100000 to the 16-bit maximum of 65535.
  const Stored cases[] = {
      {{"-c", "(uid=dba;pwd=sql)"},
       [](auto& r) { return Text(r.connectparms) == "uid=dba;pwd=sql"; },
       "one enclosing pair of brackets dropped"},
      {{"-c", "(a)(b)"},
       [](auto& r) { return Text(r.connectparms) == "(a)(b)"; },
       "brackets that do not enclose the whole stay"},
      {{"-e", "{sv=v1;inc=10k}"},
       [](auto& r) { return Text(r.extended_options) == "sv=v1;inc=10k"; },
       "extended options"},
      {{"-a"}, [](auto& r) { return r.prompt_again == 0; }, "-a clears prompt_again"},
      {{"-hj"},
       [](auto& r) {
         // The -hp case below shares the relative and page offset flags, and also checks that
         // use_hex_offsets stays clear.
         return r.use_hex_offsets && r.use_relative_offsets && r.debug_page_offsets && r.debug;
       },
       "-hj sets four flags"},
      {{"-hp"},
       [](auto& r) { return r.debug_page_offsets && r.use_relative_offsets && !r.use_hex_offsets; },
       "-hp sets two"},
      {{"-pc-"},
       [](auto& r) { return r.persist_connection == 0; },
       "-pc- clears persist_connection"},
      {{"-pc+"}, [](auto& r) { return r.persist_connection == 1; }, "-pc+ sets it"},
      {{"-do"}, [](auto& r) { return r.no_offline_logscan == 1; }, "-do stores 1"},
      {{"-r"}, [](auto& r) { return r.retry_remote_behind == 1; }, "-r is -rb"},
      {{"-ra", "-rb"},
       [](auto& r) { return r.retry_remote_ahead && r.retry_remote_behind; },
       "-ra and -rb"},
      {{"-mn", ""},
       [](auto& r) { return r.changing_pwd && r.new_tvpassword == nullptr; },
       "an empty new password changes the password to none"},
      {{"-mn", "new", "-mp", "old"},
       [](auto& r) { return Text(r.new_tvpassword) == "new" && Text(r.tvpassword) == "old"; },
       "passwords"},
      {{"-hob", "copy.bin"},
       [](auto& r) { return r.output_to_file && Text(r.raw_file) == "copy.bin"; },
       "upload copy"},
      {{"-hob", "copy.bin", "-hob", ""},
       [](auto& r) { return !r.output_to_file && !r.raw_file; },
       "an empty upload copy clears both"},
      {{"-pp", "0"},
       [](auto& r) { return r.hovering_frequency == 60; },
       "a hovering time of 0 is a minute"},
      {{"-pp", "2m"}, [](auto& r) { return r.hovering_frequency == 120; }, "a time value"},
      {{"-cl", "2k"},
       [](auto& r) { return r.min_cache == 2048 && r.min_cache_suffix == 'B'; },
       "2k is 2048 bytes"},
      {{"-cm", "3M"},
       [](auto& r) { return r.max_cache == 3u << 20 && r.max_cache_suffix == 'B'; },
       "megabytes"},
      {{"-ci", "40p"},
       [](auto& r) { return r.init_cache == 40 && r.init_cache_suffix == 'P'; },
       "percent"},
      {{"-ci", "4095M"}, [](auto& r) { return r.init_cache == 4095u << 20; }, "just below 4 GB"},
      {{"-po", "0x10"}, [](auto& r) { return r.server_port == 16; }, "hexadecimal"},
      {{"-urc", "010"}, [](auto& r) { return r.est_upld_row_cnt == 8; }, "octal"},
      {{"-urc", "4294967295"},
       [](auto& r) { return r.est_upld_row_cnt == 4294967295u; },
       "the largest number"},
      {{"-bkr", "-1"}, [](auto& r) { return r.background_retry == -1; }, "a signed count"},
      {{"-hw", "100000"}, [](auto& r) { return r.dl_insert_width == 65535; }, "-hw is cut to fit"},
      {{"-drs", "0"}, [](auto& r) { return r.dnld_read_size == 0; }, "0 stays 0 on the record"},
      {{"-x", "10k"},
       [](auto& r) { return r.rename_log && r.log_size == 10240; },
       "-x with a size"},
      {{"-x"}, [](auto& r) { return r.rename_log && r.log_size == 0; }, "-x as the last argument"},
      {{"-x", "-d"},
       [](auto& r) { return r.rename_log && r.log_size == 0 && r.kill_other_connections; },
       "-x takes no switch as its size"},
      {{"logs"}, [](auto& r) { return Text(r.offline_dir) == "logs"; }, "the log directory"},
      {{"-q", "-Q", "-k", "-os", "5", "-o", "out", "-ot", "t", "-huf", "7", "-pd", "x", "-ep"},
       [](auto& r) { return r.upld_fail_len == 7 && r.prompt_for_encrypt_key; },
       "skip switches are accepted"},
      {{"-v"},
       [](auto& r) { return r.verbose_minimum && !r.verbose_hook && r.hide_tv_pwd; },
       "-v alone"},
      {{"-v+p"},
       [](auto& r) {
         // The letter p is what turns hide_tv_pwd off; the plus sign turns on the other verbose
         // flags but leaves the connection string hidden.
         return r.verbose_minimum && r.verbose_hook && r.verbose_upload && r.verbose_download &&
                r.verbose_row_cnts && r.verbose_option_info && r.verbose_row_data &&
                !r.hide_tv_pwd && r.hide_conn_str;
       },
       "-v+p"},
      {{"-vcdeinorsux"},
       [](auto& r) {
         // Here c reveals the connection string, and without a p the password stays hidden, so the
         // two hide flags move independently.
         return !r.hide_conn_str && r.verbose_server && r.verbose_msgid && r.verbose_protocol &&
                r.hide_tv_pwd;
       },
       "every letter"},
  };
  // Every case gets a fresh record, so no switch can lean on what an earlier case stored. The
  // checks do not stop the loop, and one run reports all the cases that fail.
  for (const Stored& c : cases) {
    Parsed parsed(c.args);
    EXPECT_EQ(parsed.result, SYNC_PARSE_OK) << c.what << " (bad " << parsed.badparm << ")";
    EXPECT_TRUE(c.holds(parsed.record)) << c.what;
  }
}

TEST(CommandLine, ANewRecordHasTheDefaults) {
  // With only the program name to parse, whatever the record holds comes from its initialization.
  Parsed parsed({});
  EXPECT_EQ(parsed.result, SYNC_PARSE_OK);
  EXPECT_TRUE(parsed.record.hide_conn_str && parsed.record.hide_tv_pwd);
  EXPECT_EQ(parsed.record.est_upld_row_cnt, 10003u);
  EXPECT_EQ(parsed.record.version, 0);
}

TEST(CommandLine, NamesTheBadArgument) {
  // A bad value is reported at the value, a missing one at its switch. For "-d -urc 12x" the
  // program name is 0, -d is 1, -urc is 2 and 12x is 3, so the answer is 3. The limits are tried
  // one step too far: 4294967296 is 2^32, 2147483648 is 2^31, and 4096M is again 2^32 bytes.
  struct Bad {
    std::initializer_list<const char*> args;
    unsigned index;
    const char* what;
  } cases[] = {
      {{"logs", "more"}, 2, "a second log directory"},
      {{"-zz"}, 1, "an unknown switch"},
      {{"-D"}, 1, "switches keep their case"},
      {{"-vz"}, 1, "an unknown verbosity letter"},
      {{"-c"}, 1, "a missing value, at the switch"},
      {{"-d", "-urc", "12x"}, 3, "characters after a number, at the value"},
      {{"-urc", "4294967296"}, 2, "a number beyond 32 bits"},
      {{"-urc", "-1"}, 2, "a negative count"},
      {{"-bkr", "2147483648"}, 2, "a signed count beyond 31 bits"},
      {{"-po", ""}, 2, "an empty number"},
      {{"-ci", "4096M"}, 2, "a cache size beyond 32 bits"},
      {{"-cl", "2q"}, 2, "an unknown cache unit"},
      {{"-x", "lots"}, 2, "a size that does not read"},
      {{"-eu", "sv=1"}, 2, "-eu without an upload definition"},
      {{"-n", "p1", "-eu", ""}, 4, "an empty -eu"},
  };
  for (const Bad& c : cases) {
    Parsed parsed(c.args);
    EXPECT_EQ(parsed.result, SYNC_PARSE_BAD_PARAMETER) << c.what;
    EXPECT_EQ(parsed.badparm, c.index) << c.what;
  }
}

TEST(CommandLine, TheListSwitchEndsParsing) {
  // -zz is an unknown switch and would be reported as argument 3, so the list result shows that
  // parsing stopped at -l.
  Parsed parsed({"-d", "-l", "-zz"});
  EXPECT_EQ(parsed.result, SYNC_PARSE_LIST_SWITCH);
  // No argument is at fault, so the index is a value that no argument can have.
  EXPECT_EQ(parsed.badparm, ~0u);
}

TEST(CommandLine, BuildsUploadDefinitionsInOrder) {
  // -n opens a definition, and -eu attaches to the newest one. -s opens another even though the
  // first has no subscription yet, which makes three in all: pub1,pub2 with sv=a, then sub1, then
  // pub3.
  Parsed parsed({"-n", "pub1,pub2", "-eu", "sv=a", "-s", "sub1", "-n", "pub3"});
  ASSERT_EQ(parsed.result, SYNC_PARSE_OK);
  const a_syncpub* first = parsed.record.upload_defs;
  ASSERT_TRUE(first && first->next && first->next->next);
  EXPECT_EQ(Text(first->pub_name), "pub1,pub2");
  EXPECT_EQ(Text(first->ext_opt), "sv=a");
  EXPECT_EQ(Text(first->next->subscription), "sub1");
  // A definition made by -s carries no publication name, so readers of the list must allow for
  // null.
  EXPECT_EQ(first->next->pub_name, nullptr);
  EXPECT_EQ(Text(first->next->next->pub_name), "pub3");
  // The tail pointer has to follow each append, since it tells where the next definition is
  // linked.
  EXPECT_EQ(parsed.record.last_upload_def, first->next->next);

  // The names are copies: the arguments may go.
  parsed.texts[2].assign(parsed.texts[2].size(), 'x');
  // texts[2] is the value of -n, after the program name and the switch. It was overwritten in
  // place, so a definition that still pointed at the argument would now read x's.
  EXPECT_EQ(Text(first->pub_name), "pub1,pub2");

  DbtvsyncFreeUploadDefs(&parsed.record);
  EXPECT_EQ(parsed.record.upload_defs, nullptr);
  EXPECT_EQ(parsed.record.last_upload_def, nullptr);
  // Storing into the emptied list has to set the head again. A tail pointer left over from before
  // would link the new definition to freed memory. The destructor later frees this definition.
  ASSERT_TRUE(DbtvsyncStoreSub(&parsed.record, "sub9"));
  EXPECT_EQ(Text(parsed.record.upload_defs->subscription), "sub9");
}

TEST(CommandLine, RemembersTheFirstOptionOfEachScope) {
  // -c is the first start-up option and -u the first synchronization option; the switches that
  // follow replace neither. The second is also kept on the record itself.
  Parsed parsed({"-c", "x", "-u", "user", "-hd", "-ds"});
  ASSERT_EQ(parsed.result, SYNC_PARSE_OK);
  EXPECT_EQ(Text(parsed.info.startup_opt), "-c");
  EXPECT_EQ(Text(parsed.info.sync_opt), "-u");
  EXPECT_EQ(Text(parsed.record.sync_opt), "-u");

  Parsed none({"-c", "x"});
  // Null tells that no synchronization option was given.
  EXPECT_EQ(none.record.sync_opt, nullptr);
}

// The flag words as a host compiled elsewhere sees them: two full words from the lowest bit up,
// then `reserved` in a third.
TEST(ParameterRecord, FlagBitsKeepTheirPlaces) {
  const auto words = [](const std::function<void(a_sync_db&)>& set) {
    // Starting from zero means that any bit seen in the words was put there by the one field being
    // set.
    a_sync_db record{};
    set(record);
    uint32_t word[3];
    // Bit fields have no address, so the bytes are copied out. The offset is a literal because it
    // is part of the layout being tested: a field added or resized before the flags fails here.
    std::memcpy(word, reinterpret_cast<const char*>(&record) + 360, sizeof word);
    return std::vector<uint32_t>(word, word + 3);
  };
  using W = std::vector<uint32_t>;
  EXPECT_EQ(words([](a_sync_db& r) { r.ping = 1; }), (W{1, 0, 0}));
  EXPECT_EQ(words([](a_sync_db& r) { r.changing_pwd = 1; }), (W{1u << 9, 0, 0}));
  EXPECT_EQ(words([](a_sync_db& r) { r.hide_conn_str = 1; }), (W{1u << 19, 0, 0}));
  EXPECT_EQ(words([](a_sync_db& r) { r.hide_tv_pwd = 1; }), (W{1u << 20, 0, 0}));
  EXPECT_EQ(words([](a_sync_db& r) { r.debug = 1; }), (W{1u << 31, 0, 0}));
  // The second word begins right after debug, which took bit 31 of the first.
  EXPECT_EQ(words([](a_sync_db& r) { r.debug_dump_char = 1; }), (W{0, 1, 0}));
  EXPECT_EQ(words([](a_sync_db& r) { r.verbose = 1; }), (W{0, 1u << 18, 0}));
  EXPECT_EQ(words([](a_sync_db& r) { r.strictly_free_memory = 1; }), (W{0, 1u << 30, 0}));
  // reserved starts a word of its own instead of filling what is left of the second.
  EXPECT_EQ(words([](a_sync_db& r) { r.reserved = 0xFF; }), (W{0, 0, 0xFF}));
}

}  // namespace
