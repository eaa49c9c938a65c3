/*
 * Tests that StateRegistry keeps at most one shared object per type. The first manage of a type
 * returns true and is kept. Later objects of that type and null pointers return false, and get
 * returns the kept pointer or null. A second test has four threads poll get while the main thread
 * registers the object.
 */
#include "shell/state_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tamberly::shell {
namespace {

struct Database {
  int id = 0;
};
struct ModelManager {
  int id = 0;
};

TEST(StateRegistry, KeepsOneObjectPerTypeForTheRun) {
  StateRegistry registry;
  EXPECT_EQ(registry.get<Database>(), nullptr);

  auto first = std::make_shared<Database>(Database{1});
  EXPECT_TRUE(registry.manage(first));
  EXPECT_FALSE(registry.manage(std::make_shared<Database>(Database{2})));
  // A null shared_ptr is refused and stores nothing, so ModelManager stays absent until a real
  // object is managed.
  EXPECT_FALSE(registry.manage(std::shared_ptr<ModelManager>()));
  EXPECT_EQ(registry.get<Database>(), first);
  EXPECT_FALSE(registry.contains<ModelManager>());

  EXPECT_TRUE(registry.manage(std::make_shared<ModelManager>(ModelManager{3})));
  EXPECT_EQ(registry.get<ModelManager>()->id, 3);
  EXPECT_EQ(registry.get<Database>()->id, 1);
}

TEST(StateRegistry, ReadersOnOtherThreadsSeeTheRegisteredObject) {
  StateRegistry registry;
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        if (auto db = registry.get<Database>()) {
          EXPECT_EQ(db->id, 7);
          ++found;
          return;
        }
      }
    });
  }
  registry.manage(std::make_shared<Database>(Database{7}));
  for (auto& reader : readers) reader.join();
  // Each reader adds one to found and returns only after seeing id 7, so the join can finish only
  // when all four saw it.
  EXPECT_EQ(found, 4);
}

}  // namespace
}  // namespace tamberly::shell
