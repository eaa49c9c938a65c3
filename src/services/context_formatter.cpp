/*
 * Runs the formatting step: it decides whether a text needs formatting, assembles the rule lines,
 * and sends them with the text to a chat model. That model is either an online service or a local
 * Ollama server. run_format_step checks the settings and calls format_text, which dispatches on
 * the mode to format_online or format_offline. Both look up the category and build rule lines with
 * build_format_rules; on any failure, both return the input unchanged together with the matched
 * category id, so the caller always gets text. The offline path also checks the server, the
 * installed model and the server version before chatting.
 */
#include "services/context_formatter.h"

#include <fmt/format.h>

#include <charconv>

#include "core/logging.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "external/ollama_client.h"
#include "external/prompt_util.h"
#include "services/chat_model.h"

namespace tamberly::services {
namespace {

using core::AppError;
using nlohmann::json;

constexpr std::string_view kStepLogTarget = "tamberly::coordinator";
constexpr std::string_view kFormatterLogTarget = "tamberly::services::context_formatter";
constexpr std::string_view kOfflineMode = "offline";
constexpr std::string_view kOnlineMode = "online";

// Each call fetches the named logger from core::logger rather than holding one.
std::shared_ptr<spdlog::logger> step_log() {
  return core::logger(kStepLogTarget);
}
std::shared_ptr<spdlog::logger> formatter_log() {
  return core::logger(kFormatterLogTarget);
}

const char* bool_text(bool value) {
  return value ? "true" : "false";
}

// An optional text as the logs show it: None, or Some("text") with quotes and backslashes escaped.
std::string debug_form(const std::optional<std::string>& value) {
  // Escaping keeps the value on one log line; a text holding a"b is shown as Some("a\"b").
  if (!value) return "None";
  std::string quoted = "Some(\"";
  for (const char c : *value) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default: quoted += c;
    }
  }
  return quoted + "\")";
}

std::optional<std::string> category_id_of(const models::FormatCategory* category) {
  // The id is taken from the category actually found, so an id that matched no category gives
  // none.
  if (category == nullptr) return std::nullopt;
  return category->id;
}

bool is_blank(std::string_view text) {
  return core::trim_unicode_whitespace(text).empty();
}

// 0.19 and later; "0.18.3", "0" or "abc" are older (a part that is no number fails its test).
bool is_recent_enough(std::string_view version) {
  // The version is split at every dot, so "0.19.1" gives the parts 0, 19 and 1, and it passes on
  // its second part. Only the first two parts are tested: "1.x" passes on its first part alone,
  // while "0.19beta" fails because the whole part must be digits.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = version.find('.', start);
    parts.push_back(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A version without a dot, even "2", is treated as old.
  if (parts.size() < 2) return false;
  const auto number_above = [](std::string_view part, unsigned long long floor) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    return error == std::errc() && end == part.data() + part.size() && value > floor;
  };
  return number_above(parts[0], 0) || number_above(parts[1], 18);
}

// A model that answers nothing has not formatted anything: the caller keeps the input.
AppError empty_format_reply(std::string_view model) {
  return AppError::Api(fmt::format("フォーマットモデルから空のレスポンスが返されました (model={})", model));
}

}  // namespace

const models::FormatCategory* find_format_category(std::string_view category_id,
                                                   const std::vector<models::FormatCategory>& categories) {
  // An empty id finds nothing, even when some category has an empty id.
  if (category_id.empty()) return nullptr;
  for (const auto& category : categories) {
    if (category.id == category_id) return &category;
  }
  return nullptr;
}

std::vector<std::string> build_format_rules(const models::FormatCategory* category,
                                            const std::vector<models::PromptRule>& rules,
                                            const std::vector<models::UserDictionaryEntry>& dictionary) {
  std::vector<std::string> lines;
  // Lines come in a fixed order: the dictionary hint when there is one, then the global rules,
  // then the category's lines.
  if (auto hint = external::build_dictionary_hint(dictionary)) lines.push_back(std::move(*hint));
  // Global rules are taken as they stand, empty ones included, unlike the category lines below.
  for (const auto& rule : rules) lines.push_back(rule.content);
  if (category != nullptr && !category->format_prompt.empty()) {
    std::string_view rest(category->format_prompt);
    while (true) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // Lines are split at LF, and a trailing CR is dropped so CRLF text splits the same way.
      // Blank lines are skipped, so "a\r\n\r\n b" gives "a" and "b".
      if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      line = core::trim_unicode_whitespace(line);
      if (!line.empty()) lines.emplace_back(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return lines;
}

FormatResult format_text(const LanguageModelAccess& access, const ApiKeys& keys, std::string_view input,
                         std::string_view category_id, const std::vector<models::FormatCategory>& categories,
                         const std::vector<models::PromptRule>& rules, std::string_view model,
                         const std::vector<models::UserDictionaryEntry>& dictionary, std::string_view mode) {
  if (mode == kOfflineMode) return format_offline(access, input, category_id, categories, rules, model, dictionary);
  return format_online(access, keys, input, category_id, categories, rules, model, dictionary);
}

FormatResult format_online(const LanguageModelAccess& access, const ApiKeys& keys, std::string_view input,
                           std::string_view category_id, const std::vector<models::FormatCategory>& categories,
                           const std::vector<models::PromptRule>& rules, std::string_view model,
                           const std::vector<models::UserDictionaryEntry>& dictionary) {
  const models::FormatCategory* category = find_format_category(category_id, categories);
  const std::optional<std::string> matched_id = category_id_of(category);
  const std::vector<std::string> lines = build_format_rules(category, rules, dictionary);
  // With no rule lines there is nothing to ask, so the input comes back without a model being
  // opened or a key being read.
  if (lines.empty()) return {std::string(input), matched_id};

  external::warn_answer_like_rules(lines);
  formatter_log()->info("フォーマットルール適用: カテゴリ={}, ルール数={}", debug_form(matched_id), lines.size());

  // The mode is fixed to online here, so the provider follows from the model name alone.
  auto chat = open_chat_model(access, keys, kOnlineMode, model);
  if (!chat) {
    // A key that could not be read skips formatting with a warning, rather than failing the step.
    formatter_log()->warn("{} APIキーの取得に失敗（フォーマットスキップ）: {}",
                          chat_provider_name(chat_provider_for(kOnlineMode, model)), chat.error().message());
    return {std::string(input), matched_id};
  }
  core::AppResult<std::string> formatted = (*chat)->format(input, lines);
  // An empty reply counts as a failure only when the input had visible text; for a blank input, an
  // empty reply is accepted.
  if (formatted && formatted->empty() && !is_blank(input)) formatted = std::unexpected(empty_format_reply(model));
  if (!formatted) {
    formatter_log()->error("LLMフォーマットに失敗（元テキストを使用）: {}", formatted.error().message());
    return {std::string(input), matched_id};
  }
  formatter_log()->info("LLMフォーマット適用完了");
  return {std::move(*formatted), matched_id};
}

FormatResult format_offline(const LanguageModelAccess& access, std::string_view input, std::string_view category_id,
                            const std::vector<models::FormatCategory>& categories,
                            const std::vector<models::PromptRule>& rules, std::string_view model,
                            const std::vector<models::UserDictionaryEntry>& dictionary) {
  const models::FormatCategory* category = find_format_category(category_id, categories);
  const std::optional<std::string> matched_id = category_id_of(category);
  const std::vector<std::string> lines = build_format_rules(category, rules, dictionary);
  if (lines.empty()) {
    formatter_log()->warn(
        "[format-offline-skipped] ルール・カテゴリ指示・辞書エントリがすべて空のため、LLM 整形を行わず原文を返します "
        "(category={}, global={}, dict={})",
        debug_form(matched_id), rules.size(), dictionary.size());
    return {std::string(input), matched_id};
  }
  external::warn_answer_like_rules(lines);

  // The formatter uses a running server but never starts one: that is the server manager's decision.
  if (!external::ollama_health_check(access.ollama)) {
    formatter_log()->error("Ollamaサーバー未起動のため整形できません。原文を返します。");
    return {std::string(input), matched_id};
  }
  const std::optional<std::string> version = external::get_ollama_version(access.ollama);
  // A model query that fails counts as "not installed".
  const bool model_available = external::ollama_has_model(access.ollama, model).value_or(false);
  formatter_log()->info("[format-offline-diag] server_version={}, model_available({})={}", debug_form(version), model,
                        bool_text(model_available));
  if (!model_available) {
    formatter_log()->error(
        "モデル '{}' が Ollama に未インストールです。`ollama pull {}` で取得してください。原文を返します。", model,
        model);
    return {std::string(input), matched_id};
  }
  // An old server running a gemma4 model is only logged, and formatting still goes ahead. An
  // unknown version skips this check.
  if (version && !is_recent_enough(*version) && model.starts_with("gemma4")) {
    formatter_log()->error(
        "Ollamaサーバーが古い (version={}) ため Gemma 4 が正しく動作しません。ollama "
        "を終了してアプリを再起動してください。",
        *version);
  }

  // A blank input returns here, after the checks, without any chat request.
  if (is_blank(input)) {
    formatter_log()->info("オフラインLLMフォーマット適用完了");
    return {std::string(input), matched_id};
  }

  // Empty ApiKeys are enough, because the offline mode always picks Ollama, which reads no key.
  auto chat = open_chat_model(access, ApiKeys{}, kOfflineMode, model);
  // A model that fails to open is folded into the same fallback as a failed chat.
  core::AppResult<std::string> formatted =
      chat ? (*chat)->format(input, lines) : core::AppResult<std::string>(std::unexpected(chat.error()));
  // No empty-reply test is needed here: the Ollama model already fails on a reply that is empty
  // after cleanup.
  if (!formatted) {
    formatter_log()->warn(
        "オフラインLLMフォーマット失敗→原文フォールバック (model={}, 入力長={}, ルール数={}, 理由={})", model,
        input.size(), lines.size(), formatted.error().message());
    return {std::string(input), matched_id};
  }
  formatter_log()->info("オフラインLLMフォーマット適用完了");
  return {std::move(*formatted), matched_id};
}

std::string run_format_step(const LanguageModelAccess& access, const ApiKeys& keys, std::string_view format_input,
                            const std::optional<std::string>& context_category_id, const models::Settings& settings,
                            const std::vector<models::FormatCategory>& categories,
                            const std::vector<models::PromptRule>& rules,
                            const std::vector<models::UserDictionaryEntry>& dictionary) {
  // Only the exact mode "offline" selects the offline model field; every other value uses the
  // online one.
  const bool offline = settings.output_rules_mode == kOfflineMode;
  const std::string& model = offline ? settings.offline_output_rules_model : settings.output_rules_model;
  // With formatting off, a non-empty dictionary still sends the text through, the hint its only rule.
  const bool should_apply =
      (settings.format_enabled && (context_category_id.has_value() || !rules.empty())) || !dictionary.empty();
  step_log()->info(
      "[format-preflight] enabled={}, mode={}, model={}, global_rules={}, category={}, dict={}, should_apply={}",
      bool_text(settings.format_enabled), settings.output_rules_mode, model, rules.size(),
      context_category_id ? *context_category_id : std::string("(none)"), dictionary.size(), bool_text(should_apply));
  if (!should_apply) {
    step_log()->info("[format-skipped] 整形対象ルールが存在しないためスキップ (enabled={}, rules={}, dict={})",
                     bool_text(settings.format_enabled), rules.size(), dictionary.size());
    return std::string(format_input);
  }

  // With formatting off, neither the category nor the prompt rules take part.
  const std::vector<models::FormatCategory> no_categories;
  const std::vector<models::PromptRule> no_rules;
  const std::string_view category_id = context_category_id ? std::string_view(*context_category_id) : "";
  // The category id is passed in both branches. With no categories the lookup finds nothing, so
  // result.category_id stays empty when formatting is off.
  const FormatResult result = settings.format_enabled
                                  ? format_text(access, keys, format_input, category_id, categories, rules, model,
                                                dictionary, settings.output_rules_mode)
                                  : format_text(access, keys, format_input, category_id, no_categories, no_rules, model,
                                                dictionary, settings.output_rules_mode);

  if (result.category_id) {
    if (offline) {
      step_log()->info("出力ルールカテゴリ適用（オフライン）: {}", *result.category_id);
    } else {
      step_log()->info("出力ルールカテゴリ適用（オンライン）: {}", *result.category_id);
    }
  }
  // Both texts are trimmed before comparing, so a reply that differs only in surrounding white
  // space still warns. The text returned is the same either way.
  if (core::trim_unicode_whitespace(result.text) == core::trim_unicode_whitespace(format_input)) {
    step_log()->warn("[format-identity-warn] 整形前後でテキストが変化していません (mode={}, input_len={})",
                     settings.output_rules_mode, format_input.size());
  }
  return result.text;
}

}  // namespace tamberly::services
