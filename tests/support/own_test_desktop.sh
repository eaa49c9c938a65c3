#!/bin/sh
# Runs one test program in a test desktop of its own (scripts/test-env.sh), so that tests which take
# the keyboard focus, the microphone or the keyring can run side by side. Listing the cases of a
# GoogleTest program needs no desktop.
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac
TEST_ENV_QUIET=1 exec "$(dirname "$0")/../../scripts/test-env.sh" "$@"
