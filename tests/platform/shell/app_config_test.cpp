/*
 * Runs apply_test_updater_settings over three rows, each pairing a built-in key with a map that
 * plays the environment, and compares the endpoint, public key and CA file that come back. The
 * lookup callback is the seam: a row picks its variables by pointing at a map, with no change to
 * the process's own environment.
 */
#include "platform/shell/app_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace morvo::platform::shell {
namespace {

TEST(TestUpdaterSettings, OnlyAKeylessBuildTakesThemFromTheEnvironment) {
  const std::map<std::string, std::string> all = {
      {"MORVO_TEST_UPDATER_ENDPOINT", "https://127.0.0.1:4443/download/latest.json"},
      {"MORVO_TEST_UPDATER_PUBKEY", "dGVzdCBrZXk="},
      {"MORVO_TEST_UPDATER_CA", "/tmp/ca.pem"}};
  // The CA variable is left out here, so this map covers both a variable set to nothing and one
  // that is not set.
  const std::map<std::string, std::string> blank = {{"MORVO_TEST_UPDATER_ENDPOINT", ""},
                                                    {"MORVO_TEST_UPDATER_PUBKEY", ""}};
  const std::string built_endpoint = "https://download.example/download/latest.json";
  struct Case {
    const char* name;
    std::string built_key;
    const std::map<std::string, std::string>* env;
    UpdaterSettings expected;
  };
  const Case cases[] = {
      {"a build with a key ignores the environment",
       "cmVsZWFzZSBrZXk=",
       &all,
       {built_endpoint, "cmVsZWFzZSBrZXk=", ""}},
      {"a keyless build takes every setting",
       "",
       &all,
       {"https://127.0.0.1:4443/download/latest.json", "dGVzdCBrZXk=", "/tmp/ca.pem"}},
      {"empty variables keep what was built", "", &blank, {built_endpoint, "", ""}},
  };
  for (const auto& c : cases) {
    // Answers as getenv does: null for an absent name, otherwise text owned by the map, which
    // outlives the call.
    const auto lookup = [&c](const char* name) -> const char* {
      const auto it = c.env->find(name);
      return it == c.env->end() ? nullptr : it->second.c_str();
    };
    const UpdaterSettings got = apply_test_updater_settings(
        {.endpoint = built_endpoint, .public_key = c.built_key, .ca_file = {}}, lookup);
    EXPECT_EQ(got.endpoint, c.expected.endpoint) << c.name;
    EXPECT_EQ(got.public_key, c.expected.public_key) << c.name;
    EXPECT_EQ(got.ca_file, c.expected.ca_file) << c.name;
  }
}

}  // namespace
}  // namespace morvo::platform::shell
