/*
 * Checks generated_context_or_exit, which runs the context builder on a thread named "context"
 * with at least 8 MiB of stack and returns what it builds. A builder that fails or throws ends the
 * whole process with status 101 and a message that includes the error. run_on_thread_with_stack
 * reports a thread it cannot create and then never runs the task.
 */
#include "app/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "app/ui_assets.h"

namespace tamberly::app {
namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAn8MiBStack) {
  std::size_t stack_bytes = 0;
  char name[16] = {};
  const ApplicationContext context = generated_context_or_exit([&] {
    pthread_attr_t attributes;
    // The lambda runs on the builder's thread, so these calls read that thread's own stack size
    // and name.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_bytes);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return generate_context(embedded_ui_assets());
  });
  EXPECT_GE(stack_bytes, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "context");
  EXPECT_EQ(context.version, "1.0.0");
}

TEST(ContextThreadDeathTest, AFailedBuildEndsTheProcessWithStatus101) {
  // The threadsafe style re-executes the test binary for the child instead of forking a process
  // that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(generated_context_or_exit([]() -> std::expected<ApplicationContext, std::string> {
                return std::unexpected(std::string("'x' is not a semantic version"));
              }),
              ::testing::ExitedWithCode(101),
              "the generated application context failed during creation: 'x' is not a semantic version");
  EXPECT_EXIT(generated_context_or_exit(
                  []() -> std::expected<ApplicationContext, std::string> { throw std::runtime_error("boom"); }),
              ::testing::ExitedWithCode(101), "failed during creation: boom");
}

TEST(ContextThread, ReportsAThreadThatCannotBeCreated) {
  bool ran = false;
  // A stack far beyond what the system can map.
  EXPECT_FALSE(run_on_thread_with_stack("huge", std::size_t{1} << 62, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tamberly::app
