#include "ZNDevices/Freedesktop/WebPush/PushMessage_p.h"

#include <gtest/gtest.h>

#include "ZNPlatform/Foundation/Exception.h"
#include "ZNPlatform/Foundation/TextEncoding.h"

namespace {

using zn::Data;
using zn::P256Key;
namespace webpush = zn::webpush;

Data bytesOf(std::string_view base64Url) { return zn::dataFromBase64UrlText(base64Url).value(); }
Data asBytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PushMessage, TheStandardsExampleIsOpened) {  // RFC 8291, section 5
  const Data publicKey =
      bytesOf("BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4");
  const auto key = P256Key::ofPair(bytesOf("q1dXpw3UpT5VOmu_cf_v6ih07Aems3njxI-JWgLcM94"), publicKey);
  ASSERT_TRUE(key);
  const webpush::Secrets device{*key, bytesOf("BTBZMqHH6r4Tts7J_aSIgg")};
  const webpush::Opened message =
      webpush::open(device, bytesOf("DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYL"
                                    "ocInmYWAmS6TlzAC8wEqKK6PBru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyou"
                                    "BWLVWGNWQexSgSxsj_Qulcy4a-fN"));
  EXPECT_EQ(message.text, asBytes("When I grow up, I want to be a watermelon")) << message.problem;
  EXPECT_EQ(message.salt, bytesOf("DGv6ra1nlYgDCS1FRnbzlw"));
  EXPECT_FALSE(P256Key::ofPair(key->privateKey(), P256Key::generate().publicKey())) << "that is no pair";
}

TEST(PushMessage, EverySingleChangeOfABodyIsRefused) {
  const auto device = webpush::Secrets::make();
  const Data text = asBytes(R"({"zintar": {"cid": "a"}})");
  const Data body = webpush::seal(device.key, device.auth, text);
  ASSERT_EQ(webpush::open(device, body).text, text);
  const auto isRefused = [&](const Data& changed) {
    const webpush::Opened message = webpush::open(device, changed);
    return !message.text && !message.problem.empty();
  };
  for (std::size_t bit = 0; bit < body.size() * 8; ++bit) {
    Data changed = body;
    changed[bit / 8] ^= static_cast<std::uint8_t>(1 << bit % 8);
    EXPECT_TRUE(isRefused(changed)) << "bit " << bit;
  }
  for (std::size_t size = 0; size < body.size(); ++size)
    EXPECT_TRUE(isRefused(Data(body.begin(), body.begin() + size)));
  for (Data longer = body; longer.size() < 4100;) {
    longer.push_back(0);
    EXPECT_TRUE(isRefused(longer)) << longer.size();
  }
  EXPECT_FALSE(webpush::open(webpush::Secrets::make(), body).text) << "it is for another one";
}

TEST(PushMessage, TextsOfAnyLengthComeBack) {
  const auto device = webpush::Secrets::make();
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, webpush::kMostText}) {
    const Data text(size, 0);  // which padding is made of, too
    const Data body = webpush::seal(device.key, device.auth, text);
    EXPECT_LE(body.size(), webpush::kMostBody);
    EXPECT_EQ(webpush::open(device, body).text, text);
  }
  EXPECT_THROW(webpush::seal(device.key, device.auth, Data(webpush::kMostText + 1)), zn::Exception);
}

TEST(P256Key, SignaturesAndFilesAreThoseOfTheSameKey) {
  const P256Key key = P256Key::generate();
  const auto again = P256Key::ofPem(key.pem());
  ASSERT_TRUE(again);
  const Data signature = again->sign("text");
  EXPECT_TRUE(P256Key::ofPublic(key.publicKey())->verifies(signature, "text"));
  EXPECT_FALSE(key.verifies(signature, "test"));
  EXPECT_FALSE(P256Key::generate().verifies(signature, "text"));
  EXPECT_FALSE(P256Key::ofPem("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"));
}

}  // namespace
