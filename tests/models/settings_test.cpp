/*
 * These tests check the wire form of the Settings record against setting_fields: the default
 * record serializes in field order, each wire name maps to its key through camelCase to
 * snake_case, the menu flags have known defaults, and ALLOWED_SETTING_KEYS is derived from the
 * same field list. The loops below index setting_fields by JSON position, so the field list must
 * stay in wire order.
 */
#include "models/settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace tamberly::models {
namespace {

TEST(SettingsTest, DefaultRecordOnTheWire) {
  const nlohmann::ordered_json json = Settings{};
  // Adding or removing a setting changes this count.
  ASSERT_EQ(json.size(), 50u);
  EXPECT_EQ(json.begin().key(), "language");
  EXPECT_EQ((--json.end()).key(), "translationPrompts");
  EXPECT_TRUE(json.at("autoSubmitKey").is_null());
  EXPECT_TRUE(json.at("microphoneDeviceId").is_null());
  EXPECT_EQ(json.at("silenceThresholdSec"), 3);
  // The value must be a JSON number, not the text "3".
  EXPECT_TRUE(json.at("silenceThresholdSec").is_number());
  // Lists are stored as JSON text inside a string, not as JSON arrays.
  EXPECT_EQ(json.at("toggleHotkeyModifiers"), R"(["Ctrl","Shift"])");
  EXPECT_EQ(json.at("translationPrompts"), "[]");
  EXPECT_EQ(json.at("outputRulesEnabled"), false);
  // format_enabled is written under another wire name. That is why no formatEnabled key exists and
  // why it is excepted in the loop.
  EXPECT_FALSE(json.contains("formatEnabled"));
  EXPECT_EQ(json.at("language"), "ja");
  EXPECT_EQ(json.at("offlineOutputRulesModel"), "gemma4:e4b");

  // Wire names follow field order, and every key but format_enabled is its wire name in snake_case.
  std::size_t index = 0;
  for (const auto& [name, value] : json.items()) {
    const auto& field = setting_fields()[index++];
    EXPECT_EQ(name, field.wire_name);
    std::string snake;
    // Each capital becomes '_' plus its lowercase letter, so "autoSubmitKey" becomes
    // "auto_submit_key".
    for (char c : name) {
      if (c >= 'A' && c <= 'Z') {
        snake += '_';
        snake += static_cast<char>(c - 'A' + 'a');
      } else {
        snake += c;
      }
    }
    if (field.key != "format_enabled") {
      EXPECT_EQ(snake, field.key);
    }
  }
}

TEST(SettingsTest, OptionalTextsAndListsKeepTheirForm) {
  Settings settings;
  settings.auto_submit_key = "enter";
  // The text is written as it is, without being checked as a list.
  settings.translation_prompts = "not a list";
  // 4294967295, the largest unsigned 32-bit value, must come out unchanged.
  settings.silence_threshold_sec = 4294967295u;
  const nlohmann::ordered_json json = settings;
  EXPECT_EQ(json.at("autoSubmitKey"), "enter");
  EXPECT_EQ(json.at("translationPrompts"), "not a list");
  EXPECT_EQ(json.at("silenceThresholdSec"), 4294967295u);
}

TEST(SettingsTest, OnlyThreeMenuFlagsDefaultToOff) {
  const Settings defaults;
  std::set<std::string_view> off;
  std::size_t menu_flags = 0;
  for (const auto& field : setting_fields()) {
    if (!field.key.starts_with("tray_menu_") && !field.key.starts_with("widget_menu_")) continue;
    ++menu_flags;
    // field.member is a variant of member pointers. std::get throws if a menu field is not a bool.
    if (!(defaults.*std::get<bool Settings::*>(field.member))) off.insert(field.key);
  }
  EXPECT_EQ(menu_flags, 14u);
  EXPECT_EQ(off, (std::set<std::string_view>{"widget_menu_history", "widget_menu_microphone", "widget_menu_offline"}));
}

TEST(SettingsTest, AllowedKeysAreTheFieldKeysWithOneSwapAndThePositionKeys) {
  std::vector<std::string_view> expected;
  for (const auto& field : setting_fields()) expected.push_back(field.key);
  const auto language = std::find(expected.begin(), expected.end(), "output_language");
  const auto model = std::find(expected.begin(), expected.end(), "offline_translation_model");
  // The allowed keys follow field order except that output_language and offline_translation_model
  // trade places. The two widget position keys are then appended.
  std::iter_swap(language, model);
  expected.push_back("widget_position_x");
  expected.push_back("widget_position_y");
  EXPECT_EQ(std::vector<std::string_view>(ALLOWED_SETTING_KEYS.begin(), ALLOWED_SETTING_KEYS.end()), expected);
  EXPECT_TRUE(is_allowed_setting_key("widget_position_y"));
  EXPECT_FALSE(is_allowed_setting_key("widget_display_preset_prev"));
  EXPECT_FALSE(is_allowed_setting_key("show_widget"));
}

TEST(SettingsTest, HotkeyBindingOnTheWire) {
  const nlohmann::ordered_json json = HotkeyBinding{"Space", {"Ctrl", "Shift"}};
  // Here the modifiers are a real JSON array, unlike the text-encoded lists in Settings.
  EXPECT_EQ(json.dump(), R"({"key":"Space","modifiers":["Ctrl","Shift"]})");
}

}  // namespace
}  // namespace tamberly::models
