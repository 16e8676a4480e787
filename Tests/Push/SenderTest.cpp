#include "Apps/Push/Sender.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "Apps/Push/Vapid.h"
#include "Apps/Push/VapidKeyFile.h"
#include "Tests/Push/PushServer.h"
#include "Tests/Support/TestHome.h"
#include "ZNPlatform/Foundation/Exception.h"
#include "ZNPlatform/Foundation/File.h"

namespace {

using push::Outcome;
using zn::test::PushDevice;
using zn::test::PushServer;

std::string replaced(std::string text, const std::string& part, const std::string& by) {
  return text.replace(text.find(part), part.size(), by);
}

template <class Body>
std::string refusalOf(const Body& body) {
  try {
    body();
    return "none";
  } catch (const zn::Exception& problem) {
    return problem.reason();
  }
}

TEST(SubscriptionTest, WhatCannotBeUsedSaysWhyAndShowsNothing) {
  const PushDevice device("https://push.example.com/send/abcdefghijklmnop");
  const std::string good = device.subscription();
  const std::string key = zn::base64UrlText(device.secrets.key.publicKey());
  EXPECT_EQ(push::Subscription::ofText(" " + device.token() + "\n").endpoint.text(), device.endpoint);
  EXPECT_EQ(push::Subscription::ofText(good).endpoint.shortened(), "https://push.example.com/send…");
  const auto withEndpoint = [&](const std::string& url) { return replaced(good, device.endpoint, url); };
  const std::pair<std::string, const char*> cases[] = {
      {"", "is empty"},
      {good.substr(1), "neither hexadecimal nor JSON (line 1"},
      {"c0de", "hexadecimal, but not of a JSON object"},
      {"[]", "no JSON object"},
      {replaced(good, "endpoint", "url"), "no text \"endpoint\""},
      {replaced(good, "keys", "key"), "no object \"keys\""},
      {replaced(good, "auth", "Auth"), "no text \"keys.auth\""},
      {replaced(good, "\"p256dh\":\"", "\"p256dh\":\"?"), "\"keys.p256dh\" is no base64url"},
      {replaced(good, zn::base64UrlText(device.secrets.auth), "AAAA"), "\"keys.auth\" has 3 bytes instead of 16"},
      {replaced(good, key, "B" + std::string(86, 'A')), "\"keys.p256dh\" is no public key on P-256"},
      {withEndpoint("http://push.example.com/secret"), "must begin with https:// unless it is of this machine"},
      {withEndpoint("http://127.0.0.1.example.com/secret"), "must begin with https:// unless"},
      {withEndpoint("ftp://127.0.0.1/secret"), "must begin with https://"},
      {withEndpoint("https://secret:secret@push.example.com/"), "neither a user's name"},
      {withEndpoint("https://exam ple/secret"), "is no URL"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string why = refusalOf([&, &text = text] { push::Subscription::ofText(text); });
    EXPECT_NE(why.find(expected), std::string::npos) << text << ": " << why;
    EXPECT_EQ(why.find("secret"), std::string::npos) << why;
    EXPECT_EQ(why.find(key.substr(0, 8)), std::string::npos) << why;
  }
  for (const char* url : {"http://localhost:80/x", "http://[::1]:8089/x", "HTTP://127.1.2.3/x"}) {
    EXPECT_EQ(refusalOf([&] { push::Url own(url); }), "none") << url;
  }
  EXPECT_EQ(push::Url("HTTPS://Push.Example.com:443/a").origin(), "https://push.example.com");
  EXPECT_EQ(push::Url("https://push.example.com/short").shortened(), "https://push.example.com/…");
}

TEST(VapidTest, OnlyTheRightSenderWithAFreshTokenForThisServerIsLetIn) {
  const auto key = zn::P256Key::generate();
  const auto other = zn::P256Key::generate();
  const std::string origin = "https://push.example.com";
  constexpr int kNow = 1'800'000'000;
  constexpr int kDay = 24 * 3600;
  const auto status = [&](const std::string& header) {
    const auto refusal = push::vapidRefusal(header, key.publicKey(), origin, kNow);
    return refusal ? refusal->status : 201;
  };
  const std::string good = push::vapidAuthorization(key, origin, "mailto:a@example.com", kNow + kDay);
  EXPECT_EQ(status(good), 201);
  const auto comma = good.find(", ");
  EXPECT_EQ(status("Vapid " + good.substr(comma + 2) + " ,t=" + good.substr(8, comma - 8)), 201) << "the order is free";
  for (const char* lacking : {"", "vapid", "vapid t=a", "Bearer t=a, k=b"}) EXPECT_EQ(status(lacking), 401) << lacking;
  EXPECT_EQ(status(push::vapidAuthorization(other, origin, "", kNow + kDay)), 403) << "another sender";
  const std::string forged = push::vapidAuthorization(other, origin, "", kNow + kDay);
  EXPECT_EQ(status(forged.substr(0, forged.find(", ")) + good.substr(comma)), 403) << "another sender with this key";
  EXPECT_EQ(status(push::vapidAuthorization(key, origin + ":8443", "", kNow + kDay)), 403) << "for another server";
  EXPECT_EQ(status(push::vapidAuthorization(key, origin, "", kNow)), 403) << "it has expired";
  EXPECT_EQ(status(push::vapidAuthorization(key, origin, "", kNow + kDay + 1)), 403) << "it lasts for too long";
  for (std::size_t at = 8; at + 1 < comma; at += 7) {
    std::string changed = good;
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    EXPECT_EQ(status(changed), 403) << at;
    EXPECT_NE(status(good.substr(0, at) + good.substr(comma)), 201) << at;
  }
}

TEST(VapidKeyFileTest, TheKeyIsMadeOnceForItsOwnerAloneAndNeverOverwritten) {
  const zn::test::TemporaryFolder folder;
  const std::string path = folder / "config/zinpush/vapid.pem";
  std::vector<std::future<zn::Data>> keys;
  for (int i = 0; i < 8; ++i) {
    keys.push_back(std::async(std::launch::async, [&] { return push::vapidKeyIn(path).publicKey(); }));
  }
  const zn::Data made = push::vapidKeyIn(path).publicKey();
  for (auto& each : keys) EXPECT_EQ(each.get(), made);
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(::stat((folder / "config/zinpush").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  const auto files = std::filesystem::directory_iterator(folder / "config/zinpush");
  EXPECT_EQ(std::distance(begin(files), end(files)), 1) << "drafts are gone";

  EXPECT_EQ(::chmod(path.c_str(), 0640), 0);
  EXPECT_NE(refusalOf([&] { push::vapidKeyIn(path); }).find("chmod 600"), std::string::npos);
  EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(push::vapidKeyIn(path).publicKey(), made);
  for (const char* damaged : {"", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"}) {
    std::ofstream(path) << damaged;
    EXPECT_NE(refusalOf([&] { push::vapidKeyIn(path); }).find("move it away"), std::string::npos);
    EXPECT_EQ(zn::readFile(path)->size(), std::string(damaged).size());
  }
}

TEST(SenderTest, ConnectionAndTokenAreKeptForTheNextPush) {
  PushServer server;
  const PushDevice device(server.endpoint("d"));
  const auto subscription = push::Subscription::ofText(device.subscription());
  push::Sender sender(zn::P256Key::generate(), {.contact = "mailto:a@example.com"});
  for (const char* text : {R"({"a":1})", R"({"b":2})"}) {
    EXPECT_EQ(sender.send(subscription, {.text = text}).outcome, Outcome::accepted);
    EXPECT_EQ(device.opened(server.requests().back().body), text);
  }
  const auto requests = server.requests();
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
  const std::string authorization = requests[0].get_header_value("Authorization");
  EXPECT_EQ(requests[1].get_header_value("Authorization"), authorization);
  const auto refusal = push::vapidRefusal(authorization, sender.key().publicKey(), server.address(),
                                          static_cast<double>(std::time(nullptr)));
  EXPECT_FALSE(refusal) << refusal->reason;
  sender.stop();
  EXPECT_EQ(sender.send(subscription, {.text = "{}"}).outcome, Outcome::notReached);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(SenderTest, APushServerThatNobodyVouchesForGetsNothing) {
  const zn::test::TemporaryFolder folder;
  const std::string certificate = folder / "certificate.pem";
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=test "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      (folder / "key.pem") + " -out " + certificate + " >" + (folder / "log") + " 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "the openssl command makes no certificate here";
  PushServer server(certificate, folder / "key.pem");
  const auto pushed = [&](const std::string& host, const std::string& authorities) {
    const PushDevice device(server.address(host) + "/d");
    push::Sender sender(zn::P256Key::generate(), {.certificateAuthorities = authorities});
    return sender.send(push::Subscription::ofText(device.subscription()), {.text = "{}"});
  };
  const auto unknown = pushed("127.0.0.1", "");
  EXPECT_EQ(unknown.outcome, Outcome::notReached);
  EXPECT_NE(unknown.text.find("certificate"), std::string::npos) << unknown.text;
  EXPECT_EQ(pushed("localhost", certificate).outcome, Outcome::notReached) << "it is another host";
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(pushed("127.0.0.1", certificate).outcome, Outcome::accepted);
}

}  // namespace
