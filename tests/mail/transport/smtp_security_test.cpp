// TLS and AUTH by server form: opportunistic STARTTLS for a relay, verified TLS for URL forms,
// AUTH only over TLS.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "delivery_helpers.h"
#include "support/smtp_server.h"
#include "support/temp_dir.h"

namespace corvane::mail {
namespace {

using testing::ReceivedMessage;
using testing::SmtpServer;
using testing::SmtpServerOptions;
using Tls = SmtpServerOptions::Tls;

SmtpServerOptions WithTls(Tls tls) {
  SmtpServerOptions options;
  options.tls = tls;
  return options;
}

SmtpServerOptions WithAuth(Tls tls) {
  SmtpServerOptions options = WithTls(tls);
  options.auth_user = "alerts";
  options.auth_password = "s3cret:@%";
  return options;
}

MailOptions TrustingCertificateOf(const SmtpServer& server) {
  MailOptions options;
  options.ca_file = server.certificate().cert;
  return options;
}

std::string Port(const SmtpServer& server) {
  return std::to_string(server.port());
}

TEST(SmtpSecurity, ARelayUsesStartTlsWhenOfferedAndTheSettingIsOn) {
  CORVANE_REQUIRE_SERVICE(testing::SmtpServerAvailable());
  SmtpServer server(WithTls(Tls::kStartTls));
  DeliveringMailComponent component("/nonexistent", {});  // no CA: a relay is not verified
  TestMessage m;
  SendOne(component, server.host_port(), m);
  m.opportunistic_tls = false;
  DeliveringMailComponent other("/nonexistent", {});
  SendOne(other, server.host_port(), m);
  const std::vector<ReceivedMessage> r = server.Messages();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].tls);
  EXPECT_FALSE(r[1].tls);
}

TEST(SmtpSecurity, ARelayWithoutStartTlsStillGetsTheMessage) {
  CORVANE_REQUIRE_SERVICE(testing::SmtpServerAvailable());
  SmtpServer server;
  DeliveringMailComponent component("/nonexistent", {});
  SendOne(component, server.host_port());
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_FALSE(server.Messages()[0].tls);
}

TEST(SmtpSecurity, ARelayThatRequiresTlsRefusesThePlainSessionAsAnError) {
  CORVANE_REQUIRE_SERVICE(testing::SmtpServerAvailable());
  SmtpServer server(WithTls(Tls::kStartTlsRequired));
  DeliveringMailComponent component("/nonexistent", {});
  TestMessage m;
  m.opportunistic_tls = false;
  const Error error = ExpectMailError([&] { SendOne(component, server.host_port(), m); });
  EXPECT_NE(error.description().find("530"), std::string::npos) << error.what();
  EXPECT_TRUE(server.Messages().empty());
}

TEST(SmtpSecurity, SmtpUrlsVerifyTheServerCertificate) {
  CORVANE_REQUIRE_SERVICE(testing::SmtpServerAvailable());
  SmtpServer server(WithTls(Tls::kStartTlsRequired));
  const std::string url = "smtp://127.0.0.1:" + Port(server);
  DeliveringMailComponent trusting("/nonexistent", TrustingCertificateOf(server));
  EXPECT_EQ(SendOne(trusting, url), 250);
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_TRUE(server.Messages()[0].tls);

  DeliveringMailComponent system_store_only("/nonexistent", {});
  const Error error = ExpectMailError([&] { SendOne(system_store_only, url); });
  EXPECT_EQ(error.number(), CURLE_PEER_FAILED_VERIFICATION) << error.what();
  EXPECT_EQ(server.Messages().size(), 1u);

  // A CA file that is no regular file is refused at once: a FIFO would hold the send until
  // someone wrote to it.
  testing::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "ca.pem").c_str(), 0600), 0);
  MailOptions fifo;
  fifo.ca_file = dir / "ca.pem";
  const Error refused = ExpectMailError([&] {
    DeliveringMailComponent waiting("/nonexistent", fifo);
    SendOne(waiting, url);
  });
  EXPECT_EQ(refused.code(), "EINVAL");
  EXPECT_NE(refused.description().find("not a regular file"), std::string::npos);
  EXPECT_EQ(server.Messages().size(), 1u);
}

TEST(SmtpSecurity, SmtpsUsesImplicitTls) {
  CORVANE_REQUIRE_SERVICE(testing::SmtpServerAvailable());
  SmtpServer server(WithTls(Tls::kImplicit));
  DeliveringMailComponent component("/nonexistent", TrustingCertificateOf(server));
  SendOne(component, "smtps://localhost:" + Port(server));
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_TRUE(server.Messages()[0].tls);
}

TEST(SmtpSecurity, CredentialsAuthenticateOverStartTlsAndOverSmtps) {
  CORVANE_REQUIRE_SERVICE(testing::SmtpServerAvailable());
  for (const Tls tls : {Tls::kStartTlsRequired, Tls::kImplicit}) {
    SmtpServer server(WithAuth(tls));
    DeliveringMailComponent component("/nonexistent", TrustingCertificateOf(server));
    const std::string scheme = tls == Tls::kImplicit ? "smtps" : "smtp";
    SendOne(component, scheme + "://alerts:s3cret%3A%40%25@127.0.0.1:" + Port(server));
    const std::vector<ReceivedMessage> r = server.Messages();
    ASSERT_EQ(r.size(), 1u) << scheme;
    EXPECT_EQ(r[0].auth_user, "alerts");
    EXPECT_TRUE(r[0].tls);
  }
}

TEST(SmtpSecurity, AWrongPasswordIsAnErrorCarryingTheServersReply) {
  CORVANE_REQUIRE_SERVICE(testing::SmtpServerAvailable());
  SmtpServer server(WithAuth(Tls::kStartTlsRequired));
  DeliveringMailComponent component("/nonexistent", TrustingCertificateOf(server));
  const Error error =
      ExpectMailError([&] { SendOne(component, "smtp://alerts:wrong@127.0.0.1:" + Port(server)); });
  EXPECT_EQ(error.number(), CURLE_LOGIN_DENIED) << error.what();
  EXPECT_NE(error.description().find("535"), std::string::npos) << error.what();
  EXPECT_EQ(error.description().find("wrong"), std::string::npos) << error.what();
  EXPECT_TRUE(server.Messages().empty());
}

TEST(SmtpSecurity, CredentialsNeverTravelInClear) {
  CORVANE_REQUIRE_SERVICE(testing::SmtpServerAvailable());
  SmtpServer server;  // offers no STARTTLS
  DeliveringMailComponent component("/nonexistent", {});
  const Error error =
      ExpectMailError([&] { SendOne(component, "smtp://alerts:pw@127.0.0.1:" + Port(server)); });
  EXPECT_EQ(error.number(), CURLE_USE_SSL_FAILED) << error.what();
  EXPECT_EQ(server.Commands(), std::vector<std::string>{"EHLO"});
  // Credentials in the relay form are refused before connecting.
  ExpectMailError([&] { SendOne(component, "alerts:pw@127.0.0.1:" + Port(server)); });
  EXPECT_EQ(server.Commands(), std::vector<std::string>{"EHLO"});
}

}  // namespace
}  // namespace corvane::mail
