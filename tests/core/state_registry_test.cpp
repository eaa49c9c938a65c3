/*
 * Checks that StateRegistry holds at most one shared object per type. The first manage call for a
 * type wins, later calls and null pointers are refused, and get returns null for an absent type.
 * It also checks that a registration becomes visible to other threads and that release_all drops
 * the registry's references in reverse registration order.
 */
#include "core/state_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tamberly::core {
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
  // A null pointer is refused, and the type stays unregistered.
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
  // Each reader spins until this registration is visible, checks it once and exits, so found
  // reaches 4 only if all readers saw the object.
  registry.manage(std::make_shared<Database>(Database{7}));
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(found, 4);
}

// Records in `log` when it is destroyed.
struct Farewell {
  std::vector<int>* log = nullptr;
  int id = 0;
  ~Farewell() { log->push_back(id); }
};
struct Later : Farewell {};

TEST(StateRegistry, ReleaseAllLetsGoLastRegisteredFirstAndSparesHeldObjects) {
  std::vector<int> destroyed;
  StateRegistry registry;
  registry.manage(std::make_shared<Farewell>(Farewell{&destroyed, 1}));
  // Later is a distinct type, so it gets its own slot beside Farewell. Building and destroying
  // each temporary also logs an id.
  registry.manage(std::make_shared<Later>(Later{{&destroyed, 2}}));
  auto held = std::make_shared<Database>(Database{3});
  registry.manage(held);
  destroyed.clear();  // the temporaries above

  registry.release_all();
  EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
  EXPECT_EQ(registry.get<Farewell>(), nullptr);
  EXPECT_EQ(registry.get<Database>(), nullptr);
  EXPECT_EQ(held->id, 3) << "a holder keeps its object";
  // A use count of 1 shows the registry no longer holds a reference.
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace tamberly::core
