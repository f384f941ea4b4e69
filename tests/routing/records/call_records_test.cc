// The record of an ended leg and the rows it leaves: values per kind of
// leg, the trunk and extension rows column by column, missed calls, idle
// time, recordings, the purges and caps, the quality estimate and the time
// texts.
#include "routing/records/call_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/format.h"
#include "tests/routing/records/records_fixture.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_records::call_list_notices;
using testing_records::now_s;
using testing_rows::decimal;
using testing_records::records_test;
using testing_records::time_text;

char const report_41_36[] =
    "VQSessionReport: CallTerm\r\nLocalMetrics:\r\nQualityEst:RLQ=80 MOSLQ=4.0 MOSCQ=4.1\r\n"
    "RemoteMetrics:\r\nQualityEst:MOSLQ=3.4 MOSCQ=3.6\r\n";

std::string record_text(call_record const& r) {
  return s(str_format(
      "primary=%s cid=%s dir=%s/%s start=%s connect=%s end=%s obj=%s leg_to=%s remote=%s "
      "local=%s cost=%s ip=%s trunk=%s/%s ext=%d domain=%d ivr=%s phase=%s mos=%d talk=%d "
      "wait=%s ring=%s hold=%s",
      str::arg_str(r.primary_call), str::arg_str(r.call_id), str::arg_str(r.leg_direction),
      str::arg_str(r.direction), str::arg_str(r.start), str::arg_str(r.connect),
      str::arg_str(r.end), str::arg_str(r.call_object), str::arg_str(r.leg_to),
      str::arg_str(r.remote), str::arg_str(r.local), str::arg_str(r.cost), str::arg_str(r.ip),
      str::arg_str(r.trunk), str::arg_str(r.trunk_name), str::arg_int(r.extension),
      str::arg_int(r.domain), str::arg_str(r.ivr_extension), str::arg_str(r.phase_start),
      str::arg_int(r.mos), str::arg_int(r.talk), str::arg_str(r.wait), str::arg_str(r.ring),
      str::arg_str(r.hold)));
}

TEST_F(records_test, the_record_of_each_kind_of_leg) {
  int const trunk = testing_rows::make_trunk(domain, "carrier");
  std::string const t = std::to_string(trunk);
  std::string const e100 = std::to_string(ext100);
  std::string const e101 = std::to_string(ext101);
  std::string const d = std::to_string(domain);
  std::string const start = s(time_text(now_s - 100, 250));
  std::string const connect = s(time_text(now_s - 90, 900));
  std::string const end = s(time_text(now_s));
  struct row {
    char const* name;
    int age, talk, ext;
    std::string trunk;
    bool inbound;
    bool gone;
    std::string want;
  } const rows[] = {
      // Talk counts whole seconds of end and connect (90.9 s gives 90).
      {"answered trunk leg", 100, 90, 0, t, true, false,
       "primary=primary@host cid=leg-cid@host dir=in/I start=" + start + " connect=" + connect +
           " end=" + end + " obj=call-1@host leg_to=<sip:100@pbx.example>;tag=x remote=+4930123 "
           "local=100 cost=0.12 ip=192.0.2.7 trunk=" + t + "/carrier ext=0 domain=" + d +
           " ivr=101 phase=1718020700 mos=39 talk=90 wait=1 ring=2 hold="},
      {"unanswered trunk leg, not a trunk number", 100, -1, 0, "loop-7", false, false,
       "primary=primary@host cid=leg-cid@host dir=out/O start=" + start + " connect= end=" + end +
           " obj=call-1@host leg_to=<sip:100@pbx.example>;tag=x remote=+4930123 local=100 "
           "cost=0.12 ip=192.0.2.7 trunk=loop-7/ ext=0 domain=" + d +
           " ivr=101 phase=1718020700 mos=39 talk=0 wait=1 ring=2 hold="},
      {"extension leg set up by the phone", 100, 90, ext101, "", true, false,
       "primary=primary@host cid=leg-cid@host dir=in/I start=" + start + " connect=" + connect +
           " end=" + end + " obj=call-1@host leg_to=<sip:100@pbx.example>;tag=x remote=+4930123 "
           "local=100 cost=0.12 ip=192.0.2.7 trunk=/ ext=" + e101 + " domain=" + d +
           " ivr=101 phase=1718020700 mos=39 talk=90 wait=1 ring=2 hold="},
      {"extension leg rung by the system", 100, 90, ext100, "", false, false,
       "primary=primary@host cid=leg-cid@host dir=out/O start=" + start + " connect=" + connect +
           " end=" + end + " obj=call-1@host leg_to=<sip:100@pbx.example>;tag=x remote=+4930123 "
           "local=100 cost=0.12 ip=192.0.2.7 trunk=/ ext=" + e100 + " domain=" + d +
           " ivr=101 phase=1718020700 mos=39 talk=90 wait=1 ring=2 hold="},
      {"leg with neither", 100, 90, 0, "", false, false,
       "primary=primary@host cid=leg-cid@host dir=out/O start=" + start + " connect=" + connect +
           " end=" + end + " obj=call-1@host leg_to=<sip:100@pbx.example>;tag=x remote=+4930123 "
           "local=100 cost=0.12 ip=192.0.2.7 trunk=/ ext=0 domain=" + d +
           " ivr=101 phase=1718020700 mos=39 talk=90 wait=1 ring=2 hold="},
      {"rows that are gone", 0, 0, 0, "", false, true,
       "primary= cid= dir=out/O start= connect= end=" + end +
           " obj= leg_to= remote= local= cost= ip= trunk=/ ext=0 domain=0 ivr= phase= mos=127 "
           "talk=0 wait= ring= hold="},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    int const call = make_call();
    tables::cobjs.set(call, "cdrid", "primary@host");
    tables::cobjs.set(call, "ia", std::to_string(ext101).c_str());
    tables::cobjs.set(call, "dw", "1499");
    tables::cobjs.set(call, "dr", "1500");
    tables::cobjs.set(call, "ss", "1718020700.5");
    int const leg = make_leg(call, r.age, r.talk, r.ext, r.trunk.c_str(), r.inbound);
    tables::legs.set(leg, "cr", "+4930123");
    tables::legs.set(leg, "cu", std::to_string(ext100).c_str());
    tables::legs.set(leg, "cc", "0.12");
    tables::legs.set(leg, "stat", report_41_36);
    if (r.gone) {
      tables::legs.delete_row(leg);
      tables::cobjs.delete_row(call);
    }
    EXPECT_EQ(record_text(read_call_record(call, leg, testing_records::fixed_now())), r.want);
    // Every leg is recorded without a fault, the gone one included.
    write_call_record(call, leg);
    tables::legs.delete_row(leg);
    tables::cobjs.delete_row(call);
  }
}

TEST_F(records_test, trunk_and_extension_rows_column_by_column) {
  int const trunk = testing_rows::make_trunk(domain, "carrier");
  std::string const t = std::to_string(trunk);
  std::string const e100 = std::to_string(ext100);
  std::string const d = std::to_string(domain);
  std::string const start = s(time_text(now_s - 100, 250));
  std::string const connect = s(time_text(now_s - 60, 900));
  std::string const end = s(time_text(now_s));

  // An answered trunk leg that is also the extension's (phone-side) leg.
  int const call = make_call();
  tables::cobjs.set(call, "cmc", "4711");
  tables::cobjs.set(call, "type", "attendant");
  tables::cobjs.set(call, "ia", std::to_string(ext101).c_str());
  int const leg = make_leg(call, 100, 60, ext100, t.c_str(), true);
  tables::legs.set(leg, "cr", "+4930123");
  tables::legs.set(leg, "cu", e100.c_str());
  tables::legs.set(leg, "cc", "0.12");
  tables::legs.set(leg, "stat", report_41_36);
  write_call_record(call, leg);

  ASSERT_EQ(tables::cdrt.size(), 1);
  std::string const vq = report_41_36;
  EXPECT_EQ(row_columns(tables::cdrt, tables::cdrt.first_id(),
                        {"cid", "f", "t", "o", "r", "l", "i", "u", "d", "s", "c", "e", "p", "vq",
                         "cmc", "rec", "ruser", "y", "x", "tc", "mos"}),
            (std::vector<std::string>{"cid=call-1@host", "f=\"Ann\" <sip:200@pbx.example>",
                                      "t=<sip:100@pbx.example>", "o=I", "r=+4930123", "l=100",
                                      "i=" + t, "u=0.12", "d=" + d, "s=" + start,
                                      "c=" + connect, "e=" + end, "p=192.0.2.7", "vq=" + vq,
                                      "cmc=4711", "y=attendant", "x=101", "tc=PCMU", "mos=39"}));
  ASSERT_EQ(tables::cdre.size(), 1);
  EXPECT_EQ(row_columns(tables::cdre, tables::cdre.first_id(),
                        {"cid", "i", "f", "t", "o", "u", "r", "d", "idle", "s", "c", "e", "p", "vq",
                         "ct", "cmc", "rec", "y", "xc"}),
            (std::vector<std::string>{"cid=call-1@host", "i=call-1@host",
                                      "f=\"Ann\" <sip:200@pbx.example>",
                                      "t=<sip:100@pbx.example>", "o=I", "u=" + e100,
                                      "r=<sip:100@pbx.example>;tag=x", "d=" + d, "s=" + start,
                                      "c=" + connect, "e=" + end, "p=192.0.2.7", "vq=" + vq,
                                      "ct=d", "cmc=4711", "y=attendant", "xc=PCMU"}));
  EXPECT_EQ(call_list_notices(), std::vector<int>{ext100});
  // The activity stamp of the extension is set.
  EXPECT_FALSE(
      tables::extensions.get(tables::users.get(ext100, "id").to_int(), "lastcall").empty());

  // The call kinds and the MOS column: answered out "r", unanswered out on
  // a missed call "m"; a report without estimates gives "NR".
  struct kind {
    int talk;
    bool inbound;
    char const* tr;
    char const* report;
    char const* ct;
    char const* mos;
  } const kinds[] = {
      {30, false, "", "", "r", "NR"},
      {-1, false, "missed", "LocalMetrics:\r\nQualityEst:MOSCQ=4.1\r\n", "m", "41"},
      {30, true, "", "LocalMetrics:\r\nQualityEst:MOSLQ=4.1\r\n", "d", "NR"},
  };
  int n = 0;
  for (kind const& k : kinds) {
    SCOPED_TRACE(k.ct);
    std::string const id = "kind-" + std::to_string(++n);
    int const c = make_call(id.c_str());
    tables::cobjs.set(c, "tr", k.tr);
    int const l = make_leg(c, 100, k.talk, ext101, t.c_str(), k.inbound);
    tables::legs.set(l, "stat", k.report);
    write_call_record(c, l);
    EXPECT_EQ(s(tables::cdre.get(tables::cdre.last_id(), "ct")), k.ct);
    EXPECT_EQ(s(tables::cdre.get(tables::cdre.last_id(), "i")), id);
    EXPECT_EQ(s(tables::cdrt.get(tables::cdrt.last_id(), "mos")), k.mos);
  }
}

TEST_F(records_test, missed_legs_and_unanswered_legs) {
  // Two legs of one missed call that rang two extensions: one row.
  int const call = make_call();
  tables::cobjs.set(call, "tr", "missed");
  int const first = make_leg(call, 20, -1, ext100);
  int const second = make_leg(call, 20, -1, ext101);
  write_call_record(call, first);
  write_call_record(call, second);
  ASSERT_EQ(tables::cdre.size(), 1);
  int const row = tables::cdre.first_id();
  EXPECT_EQ(s(tables::cdre.get(row, "ct")), "m");
  EXPECT_EQ(s(tables::cdre.get(row, "idle")), "");
  EXPECT_EQ(s(tables::cdre.get(row, "u")), std::to_string(ext100));

  // An unanswered leg of a call that was not missed, and an unanswered
  // leg the phone set up: no row.
  int const other = make_call("call-2@host");
  write_call_record(other, make_leg(other, 20, -1, ext100));
  tables::cobjs.set(other, "tr", "missed");
  write_call_record(other, make_leg(other, 20, -1, ext100, "", true));
  EXPECT_EQ(tables::cdre.size(), 1);
}

TEST_F(records_test, idle_time_since_the_previous_answered_call) {
  struct row {
    char const* max_idle;
    std::string want;
  } const rows[] = {{"", "90"}, {"0", "90"}, {"91", "90"}, {"90", ""}, {"60", ""}};
  for (row const& r : rows) {
    SCOPED_TRACE(r.max_idle);
    tables::cdre.clear();
    tables::domains.set(domain, "max_idle", r.max_idle);
    // The previous answered call ended 90.9 s before this connect (whole
    // seconds count); a missed call after it has no connect and is passed.
    int const previous = tables::cdre.create_row(false);
    tables::cdre.set(previous, "u", decimal(ext100));
    tables::cdre.set(previous, "c", time_text(now_s - 500));
    tables::cdre.set(previous, "e", time_text(now_s - 120, 999));
    int const missed = tables::cdre.create_row(false);
    tables::cdre.set(missed, "u", decimal(ext100));
    tables::cdre.set(missed, "e", time_text(now_s - 40));
    // Another extension's later row does not count.
    int const foreign = tables::cdre.create_row(false);
    tables::cdre.set(foreign, "u", decimal(ext101));
    tables::cdre.set(foreign, "c", time_text(now_s - 40));
    tables::cdre.set(foreign, "e", time_text(now_s - 35));
    int const call = make_call();
    write_call_record(call, make_leg(call, 40, 30, ext100));
    EXPECT_EQ(s(tables::cdre.get(tables::cdre.last_id(), "idle")), r.want);
  }
  // No earlier answered call: empty.
  tables::cdre.clear();
  int const call = make_call();
  write_call_record(call, make_leg(call, 40, 30, ext100));
  EXPECT_EQ(s(tables::cdre.get(tables::cdre.last_id(), "idle")), "");
}

TEST_F(records_test, recordings_give_one_row_per_file) {
  int const call = make_call();
  int const leg = make_leg(call, 40, 30, ext100);
  tables::legs.set(leg, "rec", "recordings/a.wav  recordings/b.wav");
  tables::legs.set(leg, "recu", decimal(ext101));
  write_call_record(call, leg);
  ASSERT_EQ(tables::recs.size(), 2);
  std::string const start = s(time_text(now_s - 40, 250));
  std::string const d = std::to_string(domain);
  std::string const e = std::to_string(ext100);
  int const first = tables::recs.first_id();
  std::vector<std::string> const columns = {"c", "t", "f", "a", "e", "d"};
  EXPECT_EQ(row_columns(tables::recs, first, columns),
            (std::vector<std::string>{"c=call-1@host", "t=" + start, "f=recordings/a.wav",
                                      "a=" + std::to_string(ext101), "e=" + e, "d=" + d}));
  EXPECT_EQ(row_columns(tables::recs, tables::recs.next_id(first), columns),
            (std::vector<std::string>{"c=call-1@host", "t=" + start, "f=recordings/b.wav",
                                      "e=" + e, "d=" + d}));
}

// `n` rows of the table `age` seconds old with call ids prefix + number.
void add_old_rows(table& t, int n, int64_t age, char const* prefix, char const* call_column = "cid") {
  for (int i = 0; i < n; ++i) {
    int const row = t.create_row(false);
    t.set(row, "s", time_text(now_s - age));
    t.set(row, call_column, str_format("%S%d", str::arg_cstr(prefix), str::arg_int(i)));
  }
}

TEST_F(records_test, the_age_limit_removes_old_rows_with_their_recordings) {
  add_old_rows(tables::cdre, 2, 3 * 3600, "old");
  add_old_rows(tables::cdre, 2, 3600, "new");
  for (char const* call : {"old0", "old1", "new0"}) {
    int const rec = tables::recs.create_row(false);
    tables::recs.set(rec, "c", call);
    tables::recs.set(rec, "f", str_format("recordings/%S.wav", str::arg_cstr(call)));
  }
  purge_old_rows("2h", testing_records::fixed_now(), "cdre", "s", "cid");
  ASSERT_EQ(tables::cdre.size(), 2);
  EXPECT_EQ(s(tables::cdre.get(tables::cdre.first_id(), "cid")), "new0");
  ASSERT_EQ(tables::recs.size(), 1);
  EXPECT_EQ(s(tables::recs.get(tables::recs.first_id(), "c")), "new0");
  EXPECT_EQ(deleted_files(),
            (std::vector<std::string>{"recordings/old0.wav", "recordings/old1.wav"}));

  // Without delete_rec, or without a call column, the recordings stay.
  tables::cdre.clear();
  add_old_rows(tables::cdre, 1, 3 * 3600, "new");
  ctrl_write_setting(setting::delete_rec, "false");
  purge_old_rows("2h", testing_records::fixed_now(), "cdre", "s", "cid");
  ctrl_write_setting(setting::delete_rec, "true");
  add_old_rows(tables::cdre, 1, 3 * 3600, "new");
  purge_old_rows("2h", testing_records::fixed_now(), "cdre", "s", "");
  EXPECT_EQ(tables::cdre.size(), 0);
  EXPECT_EQ(tables::recs.size(), 1);
  EXPECT_TRUE(deleted_files().empty());

  // Only the record tables are purged.
  int const users = tables::users.size();
  ctrl_write_setting(setting::max_cdr_num, "0");
  purge_old_rows("1s", testing_records::fixed_now(), "users", "s", "");
  ctrl_write_setting(setting::max_cdr_num, "25000");
  EXPECT_EQ(tables::users.size(), users);
}

TEST_F(records_test, empty_settings_keep_every_row) {
  struct row {
    char const* keep;
    char const* max;
    int left;
    int recordings_left;
  } const rows[] = {
      {"", "", 3, 1},   {"0", "", 3, 1}, {" ", "abc", 3, 1}, {"", "2", 2, 1},
      {"30d", "", 3, 1}, {"1d", "", 0, 0}, {"", "0", 0, 1},   {"11d", " 25000 ", 3, 1},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.keep) + "|" + r.max);
    tables::cdrt.clear();
    tables::recs.clear();
    add_old_rows(tables::cdrt, 3, 10 * 86400, "c");
    int const rec = tables::recs.create_row(false);
    tables::recs.set(rec, "c", "c0");
    ctrl_write_setting(setting::max_cdr_num, r.max);
    purge_old_rows(r.keep, testing_records::fixed_now(), "cdrt", "s", "cid");
    EXPECT_EQ(tables::cdrt.size(), r.left);
    // The size cap never takes recordings with it; the age limit does.
    EXPECT_EQ(tables::recs.size(), r.recordings_left);
  }
  (void)deleted_files();
}

TEST_F(records_test, a_backlog_is_worked_off_over_several_records) {
  int const trunk = testing_rows::make_trunk(domain, "carrier");
  add_old_rows(tables::cdrt, 600, 30 * 86400, "old");
  std::vector<int> old_left;
  for (int i = 0; i < 3; ++i) {
    std::string const id = "new-" + std::to_string(i);
    int const call = make_call(id.c_str());
    write_call_record(call, make_leg(call, 10, 5, 0, std::to_string(trunk).c_str()));
    old_left.push_back(tables::cdrt.size() - (i + 1));
  }
  EXPECT_EQ(old_left, (std::vector<int>{350, 100, 0}));
}

TEST_F(records_test, the_per_account_cap_removes_the_oldest_rows_of_that_account) {
  for (int i = 0; i < 101; ++i) {
    int const row = tables::cdre.create_row(false);
    tables::cdre.set(row, "u", decimal(ext100));
    tables::cdre.set(row, "s", time_text(now_s - 600 + i));
    tables::cdre.set(row, "cid", decimal(i));
    if (i == 1) {
      int const other = tables::cdre.create_row(false);
      tables::cdre.set(other, "u", decimal(ext101));
      tables::cdre.set(other, "s", time_text(now_s - 700));
    }
  }
  int const call = make_call();
  write_call_record(call, make_leg(call, 40, 30, ext100));
  EXPECT_EQ(tables::cdre.count("u", decimal(ext100)), 100);
  EXPECT_EQ(tables::cdre.count("u", decimal(ext101)), 1);
  int const oldest = tables::cdre.find("u", decimal(ext100));
  EXPECT_EQ(s(tables::cdre.get(oldest, "cid")), "2");

  // A cap of the account's own.
  tables::users.set(ext100, "max_cdrs", "10");
  int const next = make_call("call-2@host");
  write_call_record(next, make_leg(next, 40, 30, ext100));
  EXPECT_EQ(tables::cdre.count("u", decimal(ext100)), 10);
  EXPECT_EQ(tables::cdre.count("u", decimal(ext101)), 1);
}

TEST(records_quality, mos_from_quality_report) {
  struct row {
    char const* report;
    int mos;
  } const rows[] = {
      {report_41_36, 39},
      {"LocalMetrics:\r\nQualityEst:MOSCQ=4.1\r\n", 41},
      {"RemoteMetrics:\nQualityEst:MOSCQ=3.6\n", 36},
      // An estimate before any side is dropped.
      {"QualityEst:MOSCQ=2.0\r\nLocalMetrics:\r\nQualityEst:MOSCQ=4.2\r\n", 42},
      {"QualityEst:MOSCQ=2.0\r\n", 127},
      {"localmetrics:\rqualityest: mosLQ=1.0  moscq=4.2 \r", 42},
      // A later value of the same side replaces an earlier one.
      {"LocalMetrics:\nQualityEst:MOSCQ=4.4\nQualityEst:MOSCQ=3.0\n", 30},
      // Values outside 1.0 .. 5.0 are no estimate.
      {"LocalMetrics:\nQualityEst:MOSCQ=0.9\nRemoteMetrics:\nQualityEst:MOSCQ=3.5\n", 35},
      {"LocalMetrics:\nQualityEst:MOSCQ=5.1\n", 127},
      {"LocalMetrics:\nQualityEst:MOSCQ=5\n", 50},
      {"LocalMetrics:\nQualityEst:MOSLQ=4.0\n", 127},
      {"", 127},
      {"LocalMetrics\nQualityEst\n:\n=\n", 127},
  };
  for (row const& r : rows) EXPECT_EQ(mos_from_quality_report(r.report), r.mos) << r.report;
}

TEST(records_time, compact_and_readable_times) {
  load_timezone_list(str(builtin_timezones_xml));
  struct row {
    int64_t seconds;
    char const* zone;
    char const* compact;
    char const* readable;
  } const rows[] = {
      {0, "Europe/Berlin", "19700101010000", ""},
      {0, "", "19700101000000", ""},
      {now_s, "Europe/Berlin", "20240610140000", "2024-06-10 14:00:00"},
      {1704067199, "Europe/Berlin", "20240101005959", "2024-01-01 00:59:59"},
      {now_s, "", "20240610120000", "2024-06-10 12:00:00"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.compact);
    EXPECT_EQ(s(format_time_compact(r.seconds, r.zone)), r.compact);
    EXPECT_EQ(s(format_time_readable(r.seconds, r.zone)), r.readable);
  }
}

}  // namespace
}  // namespace vantrel
