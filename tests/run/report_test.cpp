// Every report is one line, says whose number it carries, and never holds a secret in any form
// the program gives it, whatever the driver or server said; on the journal each line carries its
// priority.
#include "run/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "base/output.h"
#include "data/connection_string.h"
#include "mail/transport/server_address.h"
#include "support/temp_dir.h"

namespace corvane::run {
namespace {

TEST(Report, IsOneLineAndNamesWhoseNumberItCarries) {
  SecretGuard guard;
  guard.AddSecret("email", "a password that is an ordinary word");
  const auto line = [&](const Error& error, const RunTrace* trace) {
    return ReportLine(error, trace, guard).str();
  };
  EXPECT_EQ(OneLine("failed: Connection refused\n\tIs the server running on that host?\n"),
            "failed: Connection refused Is the server running on that host?");
  EXPECT_EQ(OneLine("a \r\n b\x01\x7F"), "a b\\x01\\x7F");
  RunTrace trace;
  trace.Stage("test mail");
  trace.Row("TourID 7 email");
  // The program's own words stay whole; only what came from outside is masked.
  EXPECT_EQ(line(Error(ErrorKind::kValue, 94, "Invalid use of Null\r\n\t(email)"), &trace),
            "corvane-email-handler: run-time error 94: Invalid use of Null (****) [in test mail, "
            "row TourID 7 ****]\n");
  EXPECT_EQ(line(Error(ErrorKind::kMail, ForeignCode::Of("curl", 7), "no connection"), nullptr),
            "corvane-email-handler: mail error (curl 7): no connection\n");
  EXPECT_EQ(line(Error(ErrorKind::kDatabase, ForeignCode{"SQLSTATE 08001", 101}, "x"), nullptr),
            "corvane-email-handler: database error (SQLSTATE 08001): x\n");
  EXPECT_EQ(line(Error(ErrorKind::kSystem, ForeignCode::System(ENOENT), "gone"), nullptr),
            "corvane-email-handler: system error (ENOENT): gone\n");
}

// The guard as a run fills it: the connection-string grammar, the database password, the mail
// server's text.
struct RunGuard {
  RunGuard(std::string_view database_password, std::string_view server) {
    guard.AddGrammar([](std::string_view text) { return data::MaskPasswordValues(text, "****"); });
    guard.AddSecret(database_password, "the database password");
    mail::GuardSecrets(server, guard);
  }
  std::string Mask(std::string_view text) const { return guard.Mask(text).str(); }
  SecretGuard guard;
};

TEST(SecretGuard, MasksEachFormOfEverySecretExactly) {
  const RunGuard run("vantorel", "smtp://alerts:p%40ss%3Bw0rd@mail.corvanetours.com");
  // Password parts by their grammar, whatever their value.
  EXPECT_EQ(run.Mask("UID=corvane;PWD=x;Server=db"), "UID=corvane;PWD=****;Server=db");
  EXPECT_EQ(run.Mask("user=x; Password = {a;b} ;pwd=z"), "user=x; Password = **** ;pwd=****");
  EXPECT_EQ(run.Mask("Keypwd=no, PWDX=7"), "Keypwd=no, PWDX=7");  // not a password part
  // As written, decoded, cut short, and as a quoted reply escapes it.
  EXPECT_EQ(run.Mask("login for vantorel at p%40ss%3Bw0rd or p@ss;w0rd"),
            "login for **** at **** or ****");
  EXPECT_EQ(run.Mask("reply \"...ss;w0\" to santorini"), "reply \"...****\" to s****ini");
  // On the wire: PLAIN's response ("\0alerts\0p@ss;w0rd"), LOGIN's password line, and the
  // password inside any base64 ("xyp@ss;w0rd!": only what depends on "xy" and "!" alone stays).
  EXPECT_EQ(run.Mask("535 5.7.8 AGFsZXJ0cwBwQHNzO3cwcmQ="), "535 5.7.8 ****");
  EXPECT_EQ(run.Mask("535 cEBzczt3MHJk and eHlwQHNzO3cwcmQh"), "535 **** and eHl****h");
  // The server text whole, as any output shows it.
  EXPECT_EQ(run.Mask("through smtp://alerts:p%40ss%3Bw0rd@mail.corvanetours.com"),
            "through smtp://alerts:****@mail.corvanetours.com");
}

TEST(SecretGuard, AShortOrAmbiguousSecretIsMaskedWhereItsGrammarPutsIt) {
  const RunGuard run("q", "smtp:Zq7@127.0.0.1:2525");
  // The user of a slipped scheme may as well be a password; too short to look for elsewhere.
  EXPECT_EQ(run.Mask("sending through smtp:Zq7@127.0.0.1:2525 failed; PWD=q"),
            "sending through smtp:****@127.0.0.1:2525 failed; PWD=****");
  EXPECT_EQ(run.Mask("connecting to the database for Zq7"), "connecting to the database for Zq7");
  EXPECT_EQ(
      run.guard.ShortSecrets(),
      (std::vector<std::string>{"the database password", "the mail server's user or password"}));
}

TEST(Output, GivesEachLineItsPriorityOnlyOnTheJournal) {
  testing::TempDir dir;
  const std::filesystem::path path = dir / "stream";
  const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  struct stat info {};
  ASSERT_EQ(fstat(file.get(), &info), 0);
  SecretGuard guard;
  guard.AddSecret("s3cret!", "a password");
  guard.AddGrammar([](std::string_view text) { return data::MaskPasswordValues(text, "****"); });
  const Output plain(file.get(), guard);
  const std::string stream = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  ASSERT_EQ(setenv("JOURNAL_STREAM", stream.c_str(), 1), 0);
  const Output journal(file.get(), guard);
  unsetenv("JOURNAL_STREAM");
  EXPECT_TRUE(plain.Write("<3>as it is s3cret!\nPWD=\"unclosed\nnext\n", Priority::kError));
  EXPECT_TRUE(journal.Write(GuardedText(Own("report\n")), Priority::kError));
  EXPECT_TRUE(journal.Write("warning s3cret!\n<3>forged\n", Priority::kWarning));
  EXPECT_EQ(testing::ReadFile(path),
            "<3>as it is ****\nPWD=****\nnext\n<3>report\n<4>warning ****\n<4><3>forged\n");
}

// Nothing in the program writes to a descriptor but the one door, and the mail it delivers: a
// new door written without base/output.h is caught here.
TEST(Output, IsTheOnlyDoorInTheSource) {
  const std::regex door(
      R"(std::(cout|cerr|clog)|[^n]printf\(|\b(puts|fputs|fwrite|perror|write|writev|send)\(|)"
      R"(STD(ERR|OUT)_FILENO|ofstream)");
  const std::set<std::string> allowed = {
      "base/output.cpp",                      // the door itself
      "run/main.cpp",                         // makes the doors of standard error and output
      "mail/transport/pickup_transport.cpp",  // the mail it delivers into a pickup folder
  };
  const std::filesystem::path src = std::filesystem::path(CORVANE_SOURCE_DIR) / "src";
  std::vector<std::string> doors;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string name = entry.path().lexically_relative(src).string();
    if (!entry.is_regular_file() || allowed.contains(name)) continue;
    const std::string text = testing::ReadFile(entry.path());
    for (auto at = std::sregex_iterator(text.begin(), text.end(), door);
         at != std::sregex_iterator(); ++at) {
      doors.push_back(name + ": " + at->str());
    }
  }
  EXPECT_EQ(doors, std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane::run
