#include "core/logging.h"

int main() {
  auto log = tamberly::core::logger("tamberly");
  log->info("Tamberly 1.0.0 を起動しました");
  log->info("デスクトップ部分はまだありません。終了します");
  return 0;
}
