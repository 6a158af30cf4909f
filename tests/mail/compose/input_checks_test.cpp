// What the component refuses before anything is built from it, and how it reads the server
// text and the further arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "mail/compose/address_check.h"
#include "mail/plain_arg.h"
#include "mail/transport/server_address.h"

namespace corvane::mail {
namespace {

// Runs `action`, expects an Error of kind kMail and returns its description.
template <typename Action>
std::string MailError(Action action) {
  try {
    action();
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kMail) << error.what();
    return error.description();
  }
  ADD_FAILURE() << "no error";
  return {};
}

TEST(AddressCheck, AcceptsSingleMailboxesOnly) {
  for (const char* good : {"dispatch@corvanetours.com", "a@b", "first.last+tag@mail-1.example",
                           "o'brien@x.example", "\"two words\"@x.example", "x_y=z@h.example"}) {
    EXPECT_NO_THROW(CheckMailbox(good, "recipient address")) << good;
  }
  const std::string long_local = std::string(65, 'a') + "@x.example";
  for (const std::string& bad : std::vector<std::string>{"",
                                                         " ",
                                                         "plain",
                                                         "@x.example",
                                                         "a@",
                                                         "a@@b",
                                                         "a@b@c",
                                                         "a b@x.example",
                                                         "a@x .example",
                                                         "a,b@x.example",
                                                         "a@x.example,b@x.example",
                                                         "<a@x.example>",
                                                         "Name <a@x.example>",
                                                         "a@x.example ",
                                                         ".a@x.example",
                                                         "a..b@x.example",
                                                         "a.@x.example",
                                                         "a@-x.example",
                                                         "a@x..example",
                                                         "a@x_y.example",
                                                         "jörg@x.example",
                                                         "a@bücher.example",
                                                         "\"a@b\"@x.example",
                                                         "\"a\\\"b\"@x.example",
                                                         long_local}) {
    const std::string why = MailError([&] { CheckMailbox(bad, "recipient address"); });
    EXPECT_NE(why.find("recipient address"), std::string::npos) << why;
  }
  EXPECT_NE(MailError([] { CheckMailbox("", "sender address"); }).find("empty"), std::string::npos);
}

TEST(AddressCheck, ListsAsPeopleTypeThemGiveOneMailboxEach) {
  const auto list = [](std::string_view text) {
    std::vector<std::string> out;
    for (const Mailbox& m : ParseMailboxList(text, "recipient address")) {
      out.push_back(m.name + "|" + m.address);
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(list("  a@x.example  "), V{"|a@x.example"});
  EXPECT_EQ(list("a@x.example; b@y.example,c@z.example;"),
            V({"|a@x.example", "|b@y.example", "|c@z.example"}));
  EXPECT_EQ(list("Dispatch <a@x.example>"), V{"Dispatch|a@x.example"});
  EXPECT_EQ(list("\"Lee, Dana; shop\" <d@x.example>, <e@x.example>"),
            V({"Lee, Dana; shop|d@x.example", "|e@x.example"}));
  EXPECT_EQ(list("\"two words\"@x.example;x@y.example"),
            V({"|\"two words\"@x.example", "|x@y.example"}));
  // Splitting and checking read quotes and angle brackets alike.
  EXPECT_EQ(list("\"a>b\" <x@y.example>; \"<c>, d\" <z@y.example>"),
            V({"a>b|x@y.example", "<c>, d|z@y.example"}));
  // One bad entry refuses the whole list, so nothing is sent to the good ones either.
  for (const char* bad :
       {"a@x.example; nobody", "a@x.example, <b@y.example", "Name <a@x.example> x",
        "\"open <a@x.example>", "Na<me <a@x.example>", "a@x.example <b@y.example>",
        "Ops: <a@x.example>", " ; , ", "", "a@x.example>,<evil@evil.test",
        "a@x.example;\r\nRCPT TO:<e@e.test>", "\"Lee\r\nBcc: e@e.test\" <d@x.example>",
        "\"Lee\nDana\" <d@x.example>"}) {
    const std::string why = MailError([&] { ParseMailboxList(bad, "recipient address"); });
    EXPECT_NE(why.find("recipient address"), std::string::npos) << why;
  }
  std::string many;
  for (int i = 0; i <= 100; ++i) many += "r" + std::to_string(i) + "@x.example;";
  EXPECT_NE(MailError([&] { ParseMailboxList(many, "recipient address"); }).find("more than 100"),
            std::string::npos);
}

TEST(AddressCheck, LineBreaksAndNulAreRefusedWithoutEchoingThemRaw) {
  for (const std::string& bad :
       std::vector<std::string>{"a@x.example\r\nRCPT TO:<b@y.example>", "a@x.example\n",
                                "a@x.example\r", std::string("a@x.example\0b", 13)}) {
    const std::string why = MailError([&] { CheckMailbox(bad, "recipient address"); });
    EXPECT_EQ(why.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << why;
    MailError([&] { CheckHeaderText(bad, "subject"); });
  }
  EXPECT_NO_THROW(CheckHeaderText("Tab\tand ümlaut are fine", "subject"));
}

TEST(ServerText, EveryFormIsReadAsDocumented) {
  const std::filesystem::path program = "/opt/corvane";
  // Padding of a fixed-width column is not part of the server's name.
  EXPECT_EQ(ParseServerAddress("pickup:outbox   ", program).folder, program / "outbox");
  EXPECT_EQ(ParseServerAddress("  mail.example  ", program).host, "mail.example");
  // A refused URL never shows its password.
  EXPECT_EQ(
      MailError([&] { ParseServerAddress("smtp://u:s3cret@host:99999", program); }).find("s3cret"),
      std::string::npos);
  ServerAddress s = ParseServerAddress("mail.corvanetours.com", program);
  EXPECT_EQ(s.kind, ServerKind::kRelay);
  EXPECT_EQ(s.Url(), "smtp://mail.corvanetours.com:25");
  s = ParseServerAddress("10.0.0.5:2525", program);
  EXPECT_EQ(s.Url(), "smtp://10.0.0.5:2525");
  s = ParseServerAddress("[::1]:26", program);
  EXPECT_EQ(s.Url(), "smtp://[::1]:26");
  s = ParseServerAddress("SMTP://alerts%40corvane:p%3Ass@mail.example", program);
  EXPECT_EQ(s.kind, ServerKind::kSmtpUrl);
  EXPECT_TRUE(s.has_credentials);
  EXPECT_EQ(s.user, "alerts@corvane");
  EXPECT_EQ(s.password, "p:ss");
  EXPECT_EQ(s.Url(), "smtp://mail.example:25");
  EXPECT_EQ(s.Describe().find("p:ss"), std::string::npos);
  s = ParseServerAddress("smtps://u@mail.example/", program);
  EXPECT_EQ(s.kind, ServerKind::kSmtpsUrl);
  EXPECT_EQ(s.Url(), "smtps://mail.example:465");
  EXPECT_EQ(s.password, "");
  s = ParseServerAddress("pickup:outbox", program);
  EXPECT_EQ(s.kind, ServerKind::kPickup);
  EXPECT_EQ(s.folder, "/opt/corvane/outbox");
  EXPECT_EQ(ParseServerAddress("pickup:/var/mail out", program).folder, "/var/mail out");
}

TEST(ServerText, UnusableTextIsRefused) {
  for (const std::string& bad : std::vector<std::string>{
           "", "mail .example", "mail example", "mail.example\r\n", "mail.example:0",
           "mail.example:65536", "mail.example:25x", "mail.example:", "user:pw@mail.example",
           "http://mail.example", "smtp://", "smtp://mail.example/x", "smtp://mail.example?ca=x",
           "smtp://:pw@mail.example", "smtp://u:%zz@mail.example", "smtp://u:%0D%0A@mail.example",
           "pickup:", "-bad.example", "a..b"}) {
    const std::string why = MailError([&] { ParseServerAddress(bad, "/opt"); });
    EXPECT_NE(why.find("mail server"), std::string::npos) << bad << ": " << why;
  }
}

TEST(FurtherArguments, ZeroSelectsTheDefaults) {
  for (const PlainArg& zero : {PlainArg{0LL}, PlainArg{false}, PlainArg{0.0}, PlainArg{""}}) {
    EXPECT_EQ(DisplayNameArg(zero), "");
    EXPECT_EQ(RecipientKindArg(zero), RecipientKind::kTo);
    EXPECT_EQ(TimeLimitArg(zero), kDefaultTimeLimit);
  }
  EXPECT_EQ(DisplayNameArg(PlainArg{"Fleet Desk"}), "Fleet Desk");
  EXPECT_EQ(RecipientKindArg(PlainArg{1LL}), RecipientKind::kCc);
  EXPECT_EQ(RecipientKindArg(PlainArg{2.0}), RecipientKind::kBcc);
  EXPECT_EQ(RecipientKindArg(PlainArg{"BCC"}), RecipientKind::kBcc);
  EXPECT_EQ(RecipientKindArg(PlainArg{"to"}), RecipientKind::kTo);
  EXPECT_EQ(TimeLimitArg(PlainArg{5LL}), std::chrono::seconds(5));
  EXPECT_EQ(TimeLimitArg(PlainArg{"90"}), std::chrono::seconds(90));
  EXPECT_EQ(TimeLimitArg(PlainArg{3600.0}), std::chrono::seconds(3600));
  for (const PlainArg& bad : {PlainArg{3LL}, PlainArg{-1LL}, PlainArg{true}, PlainArg{"x"}}) {
    MailError([&] { RecipientKindArg(bad); });
  }
  for (const PlainArg& bad :
       {PlainArg{-1LL}, PlainArg{3601LL}, PlainArg{1.5}, PlainArg{true}, PlainArg{"1m"}}) {
    MailError([&] { TimeLimitArg(bad); });
  }
  MailError([] { DisplayNameArg(PlainArg{7LL}); });
}

}  // namespace
}  // namespace corvane::mail
