# Every target sets up what it needs first (scripts/setup), so each works on a fresh machine.
VENV := .venv
PY := $(VENV)/bin/python
CMAKE := $(VENV)/bin/cmake
CTEST := $(VENV)/bin/ctest
TEST_BUILD := build/tests

.PHONY: setup examples test test-cpp test-python wheel wheels check-wheel check-wheels bench bench-quick test-asan test-tsan fuzz clean

setup:
	scripts/setup

examples: setup
	scripts/run-examples

test: setup test-cpp test-python

test-cpp:
	$(CMAKE) -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
	  -DMODIFY_SUBS_BUILD_MODULE=OFF -DMODIFY_SUBS_BUILD_TESTS=ON -DMODIFY_SUBS_WERROR=ON
	$(CMAKE) --build $(TEST_BUILD)
	$(CTEST) --test-dir $(TEST_BUILD) --output-on-failure

test-python:
	$(PY) -m pytest -q tests/python

# The sdist and self-contained wheels built from it, in dist/; the checks try them the way a user
# without a compiler would (scripts/check-wheel). `wheel` and `check-wheel` are for one
# interpreter, PYTHON (default: the project venv's); `wheels` and `check-wheels` for every
# supported CPython, PYTHONS (default: what scripts/find-pythons finds, 3.10 to 3.13).
PYTHON ?=
PYTHONS ?=
for_every_python = $(if $(PYTHONS),$(1) $(PYTHONS),pythons=$$(scripts/find-pythons) && $(1) $$pythons)

wheel: setup
	scripts/build-wheel $(PYTHON)

wheels: setup
	$(call for_every_python,scripts/build-wheel)

check-wheel:
	$(PY) scripts/check-wheel $(PYTHON)

check-wheels:
	$(call for_every_python,$(PY) scripts/check-wheel)

# Reliability checks (docs/reliability.md): the suites under ASan + UBSan, and the fuzzers.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

test-asan: setup
	scripts/test-asan

# The tests that call the module from several threads, against a ThreadSanitizer build.
test-tsan: setup
	scripts/test-tsan

fuzz:
	scripts/setup --fuzz
	scripts/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: setup
	$(PY) bench/run.py

bench-quick: setup
	$(PY) bench/run.py --quick

clean:
	rm -rf build dist $(VENV)
