// The two documents compiled into the program: the licence agreement (plain text) and the notices
// of the open-source packages the program is built from (Markdown). Both are UTF-8 with line
// feeds and are handed out exactly as embedded, in either interface language.
#pragma once

#include <string_view>

namespace tamberly::commands {

// LICENSE: the end-user licence agreement.
std::string_view license_text();

// THIRD_PARTY_LICENSES.md, written by the build from what the program is made of
// (tools/notices/generate_notices.py): the packages of the native core and of the web interface,
// by licence, then the licence text of each.
std::string_view third_party_licenses_text();

}  // namespace tamberly::commands
