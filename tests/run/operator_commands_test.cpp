// The operator commands through the real executable: --check names exactly the broken piece and
// touches nothing; --dry-run shows exactly what a run sends, sending nothing; --test-mail
// arrives; a run's standard output is its log; a wrong command line does nothing at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/status_codes.h"
#include "data/sqlite/sqlite_database.h"
#include "support/http_recorder.h"
#include "support/local_day.h"
#include "support/pass_harness.h"
#include "support/program_folder.h"
#include "support/scripted_smtp_server.h"
#include "support/smtp_server.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::vector<std::string> kItems = {"settings", "database", "Company row", "schema",
                                         "mail server"};
const std::vector<std::string> kFleetItems = {"settings", "database",    "Company row",
                                              "schema",   "marks",       "mail server"};

// The demo: the shipped schema and demo data, mail through `email_server`.
void UseDemo(ProgramFolder& program, const std::string& email_server,
             std::string_view alert_to = "dispatch@corvanetours.com") {
  program.CreateSqliteDatabase(DemoDataSql() + "UPDATE Company SET EmailServer = '" + email_server +
                               "';");
  program.WriteConfig("Provider=SQLite;Data Source=fleet.db;", alert_to, "7");
}

// --check's lines as item -> verdict and detail.
struct CheckLine {
  std::string item, verdict, detail;
};
std::vector<CheckLine> CheckLines(const std::string& out) {
  std::vector<CheckLine> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    CheckLine parsed;
    for (const std::string& item : kFleetItems) {
      if (line.starts_with(item + " ")) parsed.item = item;
    }
    std::istringstream rest(line.substr(parsed.item.size()));
    rest >> parsed.verdict;
    if (parsed.verdict == "not") {  // "not checked"
      std::string checked;
      rest >> checked;
      parsed.verdict += " " + checked;
    }
    std::getline(rest >> std::ws, parsed.detail);
    lines.push_back(parsed);
  }
  return lines;
}

// What --check is asked about: the demo as shipped, or a database that holds only what a run
// reads, whose pickup folder the first message will make.
class Check : public ::testing::TestWithParam<bool> {};

TEST_P(Check, PassesOnWhatTheRunNeedsAndTouchesNothing) {
  const bool tour_tables_only = GetParam();
  ProgramFolder program;
  UseDemo(program, "pickup:outbox");
  if (tour_tables_only) {
    ExecSqlite(program / "fleet.db",
               "DROP TABLE HexmileAction; DROP TABLE HexmileTicket; DROP TABLE Bus; "
               "DROP TABLE Driver;");
  } else {
    fs::create_directory(program / "outbox");
  }
  const std::string before = ReadFile(program / "fleet.db");
  const ProcessResult result = program.RunCommand({"--check"});
  EXPECT_EQ(result.exit_status, exit_status::kOk) << result.out << result.err;
  const std::vector<CheckLine> lines = CheckLines(result.out);
  ASSERT_EQ(lines.size(), kItems.size()) << result.out;
  for (std::size_t i = 0; i < kItems.size(); ++i) {
    EXPECT_EQ(lines[i].item, kItems[i]);
    EXPECT_EQ(lines[i].verdict, "ok") << lines[i].detail;
  }
  EXPECT_THAT(lines[4].detail, HasSubstr(tour_tables_only ? "the first message makes it in "
                                                          : "outbox is there and can be written"));
  EXPECT_EQ(ReadFile(program / "fleet.db"), before);
  EXPECT_EQ(fs::exists(program / "outbox"), !tour_tables_only);
  if (!tour_tables_only) {
    EXPECT_TRUE(fs::is_empty(program / "outbox"));
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, Check, ::testing::Bool(), [](const auto& param) {
  return std::string(param.param ? "TourTablesOnlyNoPickupFolderYet" : "Demo");
});

TEST(CheckFleet, SaysWhetherTheLoginMayWriteTheMarks) {
  CORVANE_REQUIRE_POSTGRES();
  CORVANE_REQUIRE_SERVICE(SmtpServerAvailable());
  SmtpServer smtp;
  TestDatabase db(Engine::kPostgres);
  db.Exec(CompanyRowSql(smtp.host_port()));
  ProgramFolder program;
  program.WriteConfig(db.SettingsConnectString(), "dispatch@corvanetours.com", "7");
  const ProcessResult granted = program.RunCommand({"--check", "--fleet"});
  EXPECT_EQ(granted.exit_status, exit_status::kOk) << granted.out;
  std::vector<CheckLine> lines = CheckLines(granted.out);
  ASSERT_EQ(lines.size(), kFleetItems.size()) << granted.out;
  EXPECT_EQ(lines[4].item + " " + lines[4].verdict, "marks ok") << lines[4].detail;

  db.Exec("REVOKE UPDATE ON HexmileAction FROM corvane;");
  const ProcessResult revoked = program.RunCommand({"--check", "--fleet"});
  EXPECT_EQ(revoked.exit_status, exit_status::kUnavailable) << revoked.out;
  lines = CheckLines(revoked.out);
  ASSERT_EQ(lines.size(), kFleetItems.size()) << revoked.out;
  EXPECT_EQ(lines[4].verdict, "FAILED");
  EXPECT_THAT(lines[4].detail, HasSubstr("may not update EmailSent of HexmileAction"));
}

// The files of the program folder's database (the file, its log and index), by name.
std::map<std::string, std::string> DatabaseFiles(const ProgramFolder& program) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(program.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("fleet.db")) files[name] = ReadFile(entry.path());
  }
  return files;
}

TEST(ReadOnlyLooks, LeaveAWalDatabaseWithAPendingLogAsItIs) {
  OnOneDay([](DateTime today) {
    ProgramFolder program;
    fs::create_directory(program / "outbox");
    UseDemo(program, "pickup:outbox");
    // Another writer, still connected, whose last tour is only in the write-ahead log.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((program / "fleet.db").c_str(), &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, data::SqliteCloser> writer(raw);
    const std::string pending =
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
        "INSERT INTO Tour VALUES (90,'Pending Trip',1,'Contract - Signed');"
        "INSERT INTO TourItems VALUES (90,90,'" + IsoDate(today) + "');"
        "INSERT INTO Invoice VALUES (900,90,'Daily',100,40);";
    ASSERT_EQ(sqlite3_exec(raw, pending.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    const std::map<std::string, std::string> before = DatabaseFiles(program);
    ASSERT_TRUE(before.contains("fleet.db-wal"));

    EXPECT_EQ(program.RunCommand({"--check"}).exit_status, exit_status::kOk);
    const ProcessResult dry = program.RunCommand({"--dry-run"});
    EXPECT_EQ(dry.exit_status, exit_status::kOk) << dry.err;
    EXPECT_THAT(dry.out, HasSubstr("Tour: Pending Trip"));  // the log was read
    EXPECT_EQ(DatabaseFiles(program), before);

    // A copy of the file and its log without the index (a backup taken while the writer was
    // connected): only a writer can rebuild the index, so the look refuses it and writes nothing.
    ProgramFolder copy;
    fs::create_directory(copy / "outbox");
    UseDemo(copy, "pickup:outbox");
    for (const auto& [name, bytes] : before) {
      if (!name.ends_with("-shm")) WriteFile(copy / name, bytes);
    }
    const std::map<std::string, std::string> copied = DatabaseFiles(copy);
    const ProcessResult refused = copy.RunCommand({"--dry-run"});
    EXPECT_EQ(refused.exit_status, exit_status::kUnavailable);
    EXPECT_THAT(refused.err, HasSubstr("unable to open database file"));
    EXPECT_EQ(DatabaseFiles(copy), copied);
  });
}

struct BrokenPiece {
  std::string name;
  std::string failing_item;
  std::vector<std::string> command;
  int status;
  std::string reason;  // in the failing item's line
  // Breaks the demo (program folder, SMTP server's address) before the check.
  std::function<void(ProgramFolder&, const SmtpServer&)> breaks;
  SmtpServerOptions server;
};

void PrintTo(const BrokenPiece& piece, std::ostream* out) {
  *out << piece.name;
}

class CheckFails : public ::testing::TestWithParam<BrokenPiece> {};

TEST_P(CheckFails, OnExactlyTheBrokenItemWithItsReasonAndStatus) {
  CORVANE_REQUIRE_SERVICE(SmtpServerAvailable());
  const BrokenPiece& piece = GetParam();
  SmtpServer smtp(piece.server);
  ProgramFolder program;
  UseDemo(program, smtp.host_port());
  piece.breaks(program, smtp);
  const std::string database =
      fs::exists(program / "fleet.db") ? ReadFile(program / "fleet.db") : "";
  const ProcessResult result = program.RunCommand(piece.command);
  EXPECT_EQ(result.exit_status, piece.status) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  bool failed_seen = false;
  for (const CheckLine& line : CheckLines(result.out)) {
    if (line.item == piece.failing_item) {
      EXPECT_EQ(line.verdict, "FAILED");
      EXPECT_THAT(line.detail, HasSubstr(piece.reason));
      failed_seen = true;
    } else {
      // The others pass, or are skipped because they need the failed one.
      EXPECT_THAT(line.verdict, ::testing::AnyOf("ok", "skipped"))
          << line.item << ": " << line.detail;
      if (line.verdict == "skipped") {
        EXPECT_TRUE(failed_seen) << line.item;
      }
    }
  }
  EXPECT_TRUE(failed_seen) << result.out;
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("vantorel")));
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("wrong-secret")));
  // Nothing sent, nothing written.
  for (const std::string& command : smtp.Commands()) EXPECT_NE(command, "DATA");
  EXPECT_TRUE(smtp.Messages().empty());
  if (!database.empty()) {
    EXPECT_EQ(ReadFile(program / "fleet.db"), database);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Setups, CheckFails,
    ::testing::Values(
        BrokenPiece{"WrongDatabasePath",
                    "database",
                    {"--check"},
                    exit_status::kUnavailable,
                    "nowhere.db",
                    [](ProgramFolder& p, const SmtpServer&) {
                      p.WriteConfig("Provider=SQLite;Data Source=nowhere.db;",
                                    "dispatch@corvanetours.com", "7");
                    },
                    {}},
        BrokenPiece{"MissingFleetColumn",
                    "schema",
                    {"--check", "--fleet"},
                    exit_status::kUnavailable,
                    "EmailDriver",
                    [](ProgramFolder& p, const SmtpServer&) {
                      ExecSqlite(p / "fleet.db",
                                 "ALTER TABLE HexmileAction DROP COLUMN EmailDriver;");
                    },
                    {}},
        BrokenPiece{"EmptyCompanyTable",
                    "Company row",
                    {"--check"},
                    exit_status::kConfig,
                    "Company table has no row",
                    [](ProgramFolder& p, const SmtpServer&) {
                      ExecSqlite(p / "fleet.db", "DELETE FROM Company;");
                    },
                    {}},
        BrokenPiece{"DaysThatAreNoNumber",
                    "settings",
                    {"--check"},
                    exit_status::kDataError,
                    "Type mismatch",
                    [](ProgramFolder& p, const SmtpServer&) {
                      p.WriteConfig("Provider=SQLite;Data Source=fleet.db;",
                                    "dispatch@corvanetours.com", "a week");
                    },
                    {}},
        BrokenPiece{"ServerRefusesTheRecipient",
                    "mail server",
                    {"--check"},
                    exit_status::kMailFailed,
                    "550",
                    [](ProgramFolder& p, const SmtpServer&) {
                      p.WriteConfig("Provider=SQLite;Data Source=fleet.db;",
                                    "dispatch@corvanetours.com; refused@corvanetours.com", "7");
                    },
                    {}},
        BrokenPiece{
            "WrongPassword", "mail server", {"--check"}, exit_status::kMailFailed, "535",
            [](ProgramFolder& p, const SmtpServer& smtp) {
              ExecSqlite(p / "fleet.db",
                         "UPDATE Company SET EmailServer = 'smtp://alerts:"
                         "wrong-secret@localhost:" +
                             std::to_string(smtp.port()) + "';");
              // The program verifies smtp:// servers: trust the test's certificate.
              setenv("CORVANE_MAIL_CA_FILE", smtp.certificate().cert.c_str(), 1);
            },
            SmtpServerOptions{SmtpServerOptions::Tls::kStartTlsRequired, true, "alerts", ""}}),
    [](const auto& param) { return param.param.name; });

// The envelope line of a dry run's message, and the message.
struct Previewed {
  std::string envelope;
  std::string message;
};
std::vector<Previewed> Previews(const std::string& out) {
  std::vector<Previewed> previews;
  std::size_t at = 0;
  while ((at = out.find("== message ", at)) != std::string::npos) {
    const std::size_t line_end = out.find('\n', at);
    const std::size_t next = out.find("== message ", line_end);
    previews.push_back(
        {out.substr(at, line_end - at),
         out.substr(line_end + 1, (next == std::string::npos ? out.size() : next) - line_end - 1)});
    at = line_end;
  }
  return previews;
}

// The body of a previewed message (after its first blank line), and a sent body as it shows.
std::string BodyOf(const std::string& preview) {
  return preview.substr(preview.find("\n\n") + 2);
}
std::string AsShown(std::string body) {
  for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;) body.erase(at, 1);
  return body.ends_with('\n') ? body : body + "\n";
}

TEST(DryRun, ShowsTheMessagesARunSendsAsTheyWillBeReadAndSendsNothing) {
  CORVANE_REQUIRE_SERVICE(SmtpServerAvailable());
  OnOneDay([](DateTime) {
    SmtpServer smtp;
    ProgramFolder program;
    UseDemo(program, smtp.host_port(), "dispatch@corvanetours.com; Yard <yard@corvanetours.com>");
    ExecSqlite(program / "fleet.db", "UPDATE Customer SET Name = 'Zo\xC3\xAB Caf\xC3\xA9' WHERE ID = 1;");
    const ProcessResult dry = program.RunCommand({"--dry-run"});
    EXPECT_EQ(dry.exit_status, exit_status::kOk) << dry.err;
    EXPECT_TRUE(smtp.Commands().empty()) << "a dry run must not even connect";
    const std::vector<Previewed> previews = Previews(dry.out);
    EXPECT_THAT(dry.out, HasSubstr("\nCustomer: Zo\xC3\xAB Caf\xC3\xA9\n"));  // not its wire form

    const ProcessResult real = program.RunProgram();
    EXPECT_EQ(real.exit_status, exit_status::kOk) << real.err;
    const std::vector<ReceivedMessage> sent = smtp.Messages();
    ASSERT_EQ(previews.size(), sent.size());
    ASSERT_EQ(sent.size(), 5u);  // the demo's alerts
    for (std::size_t i = 0; i < sent.size(); ++i) {
      std::string envelope =
          "== message " + std::to_string(i + 1) + ": MAIL FROM:<" + sent[i].envelope_from + ">";
      for (const std::string& r : sent[i].recipients) envelope += " RCPT TO:<" + r + ">";
      EXPECT_EQ(previews[i].envelope, envelope + " ==");
      EXPECT_THAT(previews[i].message,
                  HasSubstr("\nFrom: " + sent[i].from_name + " <" + sent[i].from_address + ">\n"));
      EXPECT_THAT(previews[i].message, HasSubstr("\nSubject: " + sent[i].subject + "\n"));
      EXPECT_EQ(BodyOf(previews[i].message), AsShown(sent[i].body));
    }
  });
}

TEST(FleetPasses, RunOnRequestAndMarkWhatWasSentWhileADryRunMarksNothing) {
  OnOneDay([](DateTime) {
    ProgramFolder program;
    UseDemo(program, "pickup:outbox");
    const auto outbox = [&] {
      return fs::exists(program / "outbox")
                 ? std::distance(fs::directory_iterator(program / "outbox"), {})
                 : 0;
    };
    const ProcessResult dry = program.RunCommand({"--dry-run", "--fleet"});
    EXPECT_EQ(dry.exit_status, exit_status::kOk) << dry.err;
    // Five tour drops; the ticket to maintenance and its notify address; the action to both
    // drivers.
    EXPECT_EQ(Previews(dry.out).size(), 9u);
    EXPECT_EQ(QuerySqlite(program / "fleet.db", "SELECT SUM(EmailSent) FROM HexmileTicket"), "0");

    const ProcessResult plain = program.RunProgram();
    EXPECT_EQ(plain.exit_status, exit_status::kOk) << plain.err;
    EXPECT_EQ(outbox(), 5);
    const ProcessResult fleet = program.RunCommand({"--fleet"});
    EXPECT_EQ(fleet.exit_status, exit_status::kOk) << fleet.err;
    EXPECT_EQ(outbox(), 5 + 9);
    EXPECT_THAT(fleet.out, HasSubstr("HM Ticket: 1\t\tCoach 12\t\t\t"));
    EXPECT_THAT(fleet.out, HasSubstr("HM Action: 1\t\tCoach 12\t\t\t"));
    EXPECT_EQ(QuerySqlite(program / "fleet.db",
                          "SELECT (SELECT SUM(EmailSent) FROM HexmileTicket) || '/' || "
                          "(SELECT SUM(EmailSent) FROM HexmileAction)"),
              "1/1");
    // Marked rows are not sent again.
    EXPECT_EQ(program.RunCommand({"--fleet"}).exit_status, exit_status::kOk);
    EXPECT_EQ(outbox(), 5 + 9 + 5);
  });
}

TEST(TestMail, ArrivesFromTheConfiguredSenderAndShowsTheServersReply) {
  CORVANE_REQUIRE_SERVICE(SmtpServerAvailable());
  SmtpServer smtp;
  ProgramFolder program;
  UseDemo(program, smtp.host_port());
  const ProcessResult result = program.RunCommand({"--test-mail", "Ops <ops@corvanetours.com>"});
  EXPECT_EQ(result.exit_status, exit_status::kOk) << result.err;
  EXPECT_THAT(result.out, StartsWith("sent to Ops <ops@corvanetours.com> through " +
                                     smtp.host_port() + ": 250 "));
  const std::vector<ReceivedMessage> sent = smtp.Messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].recipients, std::vector<std::string>{"ops@corvanetours.com"});
  EXPECT_EQ(sent[0].from_address, "fleet@corvanetours.com");
  EXPECT_EQ(sent[0].subject, "Corvane Email Handler: test message");
}

TEST(RunOutput, IsExactlyTheLogLinesAsTheyAreAdded) {
  OnOneDay([](DateTime today) {
    ProgramFolder program;
    program.CreateSqliteDatabase("DELETE FROM Company;" + CompanyRowSql("pickup:outbox") +
                                 OneOpenTourSql(today));
    program.WriteConfig("Provider=SQLite;Data Source=fleet.db;", "dispatch@corvanetours.com", "7");
    const ProcessResult result = program.RunProgram();
    EXPECT_EQ(result.exit_status, exit_status::kOk) << result.err;
    EXPECT_THAT(result.out,
                ::testing::MatchesRegex("Tour Alert: Open Invoice for Tour Drop Hill "
                                        "Country Seniors\t\tCapitol Day Trip\t\t\t[0-9/]+ "
                                        "[0-9:]+ [AP]M\n"));
  });
}

TEST(RunOutput, IsOneLinePerAlertWhateverTheDatabaseHolds) {
  OnOneDay([](DateTime) {
    ProgramFolder program;
    fs::create_directory(program / "outbox");
    UseDemo(program, "pickup:outbox");
    ExecSqlite(program / "fleet.db",
               "UPDATE Tour SET TourName = TourName || char(10) || 'Tour Alert: Open Invoice for "
               "Tour Drop FAKE' || char(9, 9) || 'x' || char(13, 27) || '[2J';");
    const ProcessResult result = program.RunProgram();
    EXPECT_EQ(result.exit_status, exit_status::kOk) << result.err;
    std::istringstream lines(result.out);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      EXPECT_THAT(line, StartsWith("Tour Alert: Open Invoice for Tour Drop "));
      EXPECT_THAT(line, HasSubstr(" Tour Alert: Open Invoice for Tour Drop FAKE x \\x1B[2J\t\t\t"));
      EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5) << line;
    }
    EXPECT_EQ(count, 5u) << result.out;  // the demo's alerts
    EXPECT_EQ(result.out.find_first_of("\r\x1B"), std::string::npos);
  });
}

// A secret written in any form, through the real executable: no piece of it leaves the process,
// on either output, in the monitor's requests, the metrics file or the test message; each report
// is one line under the program's own prefix.
struct SecretForm {
  std::string name;
  std::string item3;   // config.txt item 3 as written (unquoted)
  std::string server;  // EmailServer; PORT: the test server's port
  std::string reply;   // not empty: the scripted server's greeting, echoing the password
  std::vector<std::string> secrets;
  // Set: a server with TLS and AUTH as these say, instead of the scripted one.
  std::optional<SmtpServerOptions> authenticating = std::nullopt;
  bool too_short = false;  // --check warns that the password is too short to look for
};

void PrintTo(const SecretForm& form, std::ostream* out) {
  *out << form.name;
}

class SecretsShown : public ::testing::TestWithParam<SecretForm> {};

TEST_P(SecretsShown, NeverInAnyForm) {
  const SecretForm& form = GetParam();
  ScriptedSmtpOptions options;
  if (!form.reply.empty()) options.missteps.push_back({SmtpStep::kGreeting, {}, form.reply});
  ScriptedSmtpServer scripted(options);
  std::optional<SmtpServer> authenticating;
  if (form.authenticating) {
    CORVANE_REQUIRE_SERVICE(SmtpServerAvailable());
    authenticating.emplace(*form.authenticating);
    // The program verifies smtp:// servers: trust the test's certificate.
    setenv("CORVANE_MAIL_CA_FILE", authenticating->certificate().cert.c_str(), 1);
  }
  const int port = authenticating ? authenticating->port() : scripted.port();
  std::string email_server = form.server;
  if (const std::size_t at = email_server.find("PORT"); at != std::string::npos) {
    email_server.replace(at, 4, std::to_string(port));
  }
  ProgramFolder program;
  UseDemo(program, email_server);
  program.WriteConfigText("Corvane\r\nDatabase," + form.item3 +
                          "\r\nItem3,\r\nItem4,\r\nItem5,\r\nTourAlertTo,"
                          "dispatch@corvanetours.com\r\nTourAlertDays,7\r\n");
  HttpRecorder monitor;
  ProcessOptions monitored = program.CronOptions();
  monitored.set_env["CORVANE_METRICS_FILE"] = (program / "corvane.prom").string();
  std::string left;  // every byte that left the process
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"--check"},
           {"--test-mail", "ops@corvanetours.com"},
           {"--heartbeat-url", monitor.url() + "/ping/Kq9w-Zm4x-Tv7r-Lp2s"}}) {
    std::vector<std::string> argv = {program.executable().string()};
    argv.insert(argv.end(), command.begin(), command.end());
    const ProcessResult result = testing::Run(argv, monitored);
    ExpectOneLineReport(result);
    left += result.out + result.err;
    const bool failed = result.exit_status != exit_status::kOk;
    if (command[0] == "--check") {  // one line per item, a failed one's report intact
      EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 5) << result.out;
      if (failed) {
        EXPECT_THAT(result.out, ::testing::ContainsRegex(
                                    "FAILED  (run-time error [-0-9]+|[a-z]+ error \\([^)]+\\)): "));
      }
      EXPECT_EQ(result.err.find("is shorter than 4 characters") != std::string::npos,
                form.too_short)
          << result.err;
    } else if (failed) {  // the stage is not swallowed
      EXPECT_THAT(result.err,
                  ::testing::MatchesRegex("corvane-email-handler: [a-z -]+ error .*]\n"));
    }
  }
  // The request's target is the URL itself, which only the monitor may see.
  for (const HttpRequest& request : monitor.Requests()) left += request.body;
  if (fs::exists(program / "corvane.prom")) left += ReadFile(program / "corvane.prom");
  if (authenticating) {
    for (const ReceivedMessage& message : authenticating->Messages()) left += message.raw;
    unsetenv("CORVANE_MAIL_CA_FILE");
  }
  std::vector<std::string> secrets = form.secrets;
  // Not hex, so no Message-ID's random hex can hold a piece of it.
  secrets.push_back("Kq9w-Zm4x-Tv7r-Lp2s");
  std::vector<std::string> pieces;
  for (const std::string& secret : secrets) {
    for (std::size_t i = 0; i + std::min<std::size_t>(4, secret.size()) <= secret.size(); ++i) {
      if (left.find(secret.substr(i, 4)) != std::string::npos)
        pieces.push_back(secret.substr(i, 4));
    }
  }
  EXPECT_EQ(pieces, std::vector<std::string>{}) << "left the process:\n" << left;
}

// A mail server text on the demo database; a reply is the greeting of a server on PORT.
SecretForm Mail(std::string name, std::string server, std::vector<std::string> secrets,
                std::string reply = "") {
  return {name, "Provider=SQLite;Data Source=fleet.db;", server, reply, secrets};
}
// A server that wants `user` and `password` over STARTTLS; `echo`: it refuses every login with a
// reply that quotes the client's response.
SecretForm Login(std::string name, std::string user, std::string password,
                 std::vector<std::string> secrets, bool echo = false) {
  SecretForm form = Mail(name, "smtp://" + user + ":" + password + "@localhost:PORT", secrets);
  form.authenticating =
      SmtpServerOptions{SmtpServerOptions::Tls::kStartTlsRequired, true, user, password, echo};
  return form;
}
// A password part in a driver's message that quotes the connection string (here SQLite's,
// naming the file it cannot open).
SecretForm Part(std::string name, std::string data_source, std::vector<std::string> secrets) {
  return {name, "Provider=SQLite;Data Source={nowhere/" + data_source, "pickup:outbox", "",
          secrets};
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SecretsShown,
    ::testing::Values(
        Mail("ServerWithoutScheme", "alerts:s3cret@127.0.0.1:2525", {"s3cret"}),
        Mail("SchemeWithOneSlash", "smtp:/alerts:s3cret@127.0.0.1:2525", {"s3cret"}),
        Mail("SchemeWithoutSlashes", "smtp:alerts:s3cret@127.0.0.1:2525", {"s3cret"}),
        Mail("SchemeWithoutColon", "smtp//alerts:s3cret@127.0.0.1:2525", {"s3cret"}),
        // Read as a user, but as often a password: "smtp" the user, this its password.
        Mail("UserOfASlippedScheme", "smtp:Zq7SECRETA1@127.0.0.1:PORT", {"Zq7SECRETA1"}),
        Mail("PercentEncodedAndEchoedDecoded", "smtp://alerts:p%40ss%3Bw0rd@127.0.0.1:PORT",
             {"p%40ss%3Bw0rd", "p@ss;w0rd"}, "554 5.7.1 no relay for alerts p@ss;w0rd"),
        Mail("AnOrdinaryWord", "smtp://alerts:email@127.0.0.1:PORT", {},
             "554 5.7.1 no relay for alerts email"),
        [] {
          SecretForm form =
              Mail("TooShortToLookFor", "smtp://alerts:q@127.0.0.1:PORT", {}, "554 5.7.1 no relay");
          form.too_short = true;
          return form;
        }(),
        // PLAIN's response and LOGIN's password line, as the server echoed them.
        Login("EchoedSaslResponse", "alerts", "MailS3cretPw",
              {"MailS3cretPw", "AGFsZXJ0cwBNYWlsUzNjcmV0UHc=", "TWFpbFMzY3JldFB3"}, true),
        // Delivered: the test message's body names the server, a connection-string part in its
        // password and all.
        Login("PasswordPartInTheServerPassword", "u", "pwd=Zq7;SECRETF", {"pwd=Zq7;SECRETF"}),
        Part("QuotedPart", "Password=\"se;cret\"}", {"se;cret"}),
        Part("BracedPartWithDoubledCloser", "PWD={a}}}}b;c}}}", {"a}b;c"}),
        Part("BracedPartWithSemicolon", "Password={s3;cr}}}}Q7x}}}", {"s3;cr}Q7x", "s3;cr}}Q7x"}),
        Part("UnterminatedPart", "PWD=\"se;cret}", {"se;cret"})),
    [](const auto& param) { return param.param.name; });

TEST(CommandLine, AWrongOneDoesNothingButShowTheUsage) {
  ProgramFolder program;  // no config.txt: anything past the command line would fail on it
  // Each wrong command line, and how the error names what was written.
  const std::vector<std::pair<std::vector<std::string>, std::string>> wrongs = {
      {{"--frob"}, "unknown option --frob"},
      {{"-x"}, "unknown option -x"},
      {{"stray"}, "unexpected argument stray"},
      {{"--check", "extra"}, "unexpected argument extra"},
      {{"--test-mail"}, "--test-mail needs an ADDRESS"},
      {{"--check", "--dry-run"}, "give one command at a time"},
      {{"--check=yes"}, "option --check takes no value"},
      {{"--dry-run=1"}, "option --dry-run takes no value"},
      {{"--fleet", "--test-mail", "a@corvanetours.com"}, "--fleet goes with"},
      {{"--heartbeat-style", "hc"}, "--heartbeat-style takes healthchecks, cronitor, uptime-kuma"},
      {{"--config="}, "--config needs a FILE"},
      {{"--ledger", "--history"},
       "--ledger goes with a run, --check or --dry-run, not with --history"},
      {{"--history=0"}, "--history takes DAYS from 1 to 3650"},
      {{"--history", "3651"}, "unexpected argument 3651"},
      {{"--", "--check"}, "unexpected argument --check"}};
  for (const auto& [wrong, named] : wrongs) {
    const ProcessResult result = program.RunCommand(wrong);
    EXPECT_EQ(result.exit_status, exit_status::kUsage) << wrong[0];
    EXPECT_THAT(result.err, StartsWith("corvane-email-handler: " + named));
    EXPECT_THAT(result.err, HasSubstr("Usage: corvane-email-handler"));
    EXPECT_EQ(result.out, "");
  }
  const ProcessResult help = program.RunCommand({"-h"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_THAT(help.out, HasSubstr("--check"));
  const ProcessResult version = program.RunCommand({"--version"});
  EXPECT_EQ(version.out, "corvane-email-handler 1.1.0\n");
}

}  // namespace
}  // namespace corvane::testing
