# The two set-up commands of the README, and the benchmark.
#   make demo   builds the suite and starts fwdmaint on a fresh copy of the sample BBS tree
#   make demo-oldmail  the same for oldmail in the tree's old-mail directory
#   make check  installs what the build and tests need, builds with sanitizers and runs every test
#   make bench  builds optimised and runs the benchmarks (text cleaning, forward files, log search,
#               log processor, dated files, message files); BENCH_MIB, BENCH_FILES, BENCH_LINES,
#               BENCH_LINE_MB, BENCH_LOG_MIB, BENCH_LOGINQ_MIB, BENCH_AGE_FILES and BENCH_MSGS set
#               their sizes, BENCH_RUNS (3) the runs of which the fastest counts; each prints
#               its ratios against their targets; BENCH_DIR is where they work (by default
#               /dev/shm when it is a tmpfs with room, else the build directory), and each
#               counts the syncs of its rewriting runs with strace
#   make package builds the Debian package of the suite (debian/) and its debug symbols with
#               dpkg-buildpackage on a fresh copy of the tree, the .debs into build/package
#   make fuzz   runs the fuzz targets, FUZZ_SECONDS (60) each (see sysopkit_fuzz in CMakeLists.txt)

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
BENCH_MIB ?= 256
BENCH_FILES ?= 200
BENCH_LINES ?= 5000
BENCH_LINE_MB ?= 200
BENCH_AGE_FILES ?= 10000
BENCH_LOG_MIB ?= 1024
BENCH_LOGINQ_MIB ?= 1024
BENCH_MSGS ?= 100000
BENCH_RUNS ?= 3
BENCH_DIR ?=
DEMO := build/demo
# The release build takes Debian's hardening flags (all of them, bindnow too)
# from dpkg-buildflags, or the same flags where it is missing, as the package
# build takes them through debian/rules; the sanitizer build of `make check`
# keeps its own.
HARDEN_ENV := DEB_BUILD_MAINT_OPTIONS=hardening=+all
HARDEN_CXXFLAGS := $(shell $(HARDEN_ENV) dpkg-buildflags --get CPPFLAGS 2>/dev/null || echo -D_FORTIFY_SOURCE=2) \
  $(shell $(HARDEN_ENV) dpkg-buildflags --get CXXFLAGS 2>/dev/null || echo -O2 -fstack-protector-strong)
HARDEN_LDFLAGS := $(shell $(HARDEN_ENV) dpkg-buildflags --get LDFLAGS 2>/dev/null || echo -Wl,-z,relro -Wl,-z,now)
HARDEN := -DCMAKE_CXX_FLAGS="$(strip $(HARDEN_CXXFLAGS))" -DCMAKE_EXE_LINKER_FLAGS="$(strip $(HARDEN_LDFLAGS))"

.PHONY: demo demo-tree demo-oldmail check bench fuzz release package clean

release:
	tools/install-deps build
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSYSOPKIT_TESTS=OFF $(HARDEN)
	cmake --build build/release -j $(JOBS)

# A fresh copy of the sample tree, with dosarc as its archiver \BBS\PKARC.COM.
demo-tree: release
	tools/install-deps demo
	rm -rf $(DEMO)
	mkdir -p $(DEMO)
	cp -R samples/root/. $(DEMO)/
	ln -s $(CURDIR)/build/release/bin/dosarc $(DEMO)/bbs/PKARC.COM
	@echo
	@echo "Sample BBS tree: $(DEMO) (SYSOPKIT_ROOT points there, so \\BBS is $(DEMO)/bbs)."

demo: demo-tree
	@echo "Try: press a key at the title, 's' at the menu, then type *.fwd and Enter;"
	@echo "     'a' adds calls (type W1AW, an empty line, ALL, an empty line, then at"
	@echo "     \"Enter global filename that will call all your fwding files.\" *.fwd and Enter);"
	@echo "     'q' quits."
	@echo "     Compare the forward files in $(DEMO)/bbs/fwd with samples/root/bbs/fwd afterwards."
	@if [ -t 0 ]; then echo "Press Enter to start fwdmaint."; read _; fi
	cd $(DEMO)/bbs/fwd && SYSOPKIT_ROOT=$(CURDIR)/$(DEMO) $(CURDIR)/build/release/bin/fwdmaint

demo-oldmail: demo-tree
	@echo "Try: a key at each mail file leaves it, d deletes it, r renames or moves it, q quits;"
	@echo "     KB1ABC.MAI shows <more>, N0XYZ.MAI takes three pages. At the end, after the"
	@echo "     total, A archives the files kept into $(DEMO)/bbs/oldmail.arc (arc l lists it),"
	@echo "     D archives and deletes them."
	@if [ -t 0 ]; then echo "Press Enter to start oldmail."; read _; fi
	cd $(DEMO)/bbs/oldmail && SYSOPKIT_ROOT=$(CURDIR)/$(DEMO) $(CURDIR)/build/release/bin/oldmail

check:
	tools/install-deps test
	cmake -S . -B build/check -DCMAKE_BUILD_TYPE=Debug -DSYSOPKIT_SANITIZE=ON -DSYSOPKIT_WERROR=ON
	cmake --build build/check -j $(JOBS)
	cd build/check && ctest --output-on-failure -j $(JOBS)

bench: release
	tools/install-deps bench
	BENCH_DIR=$(BENCH_DIR) bench/trailtrim_bench build/release $(BENCH_MIB) $(BENCH_RUNS)
	BENCH_DIR=$(BENCH_DIR) bench/fwdmaint_bench build/release $(BENCH_FILES) $(BENCH_LINES) $(BENCH_LINE_MB) $(BENCH_RUNS)
	BENCH_DIR=$(BENCH_DIR) bench/loginq_bench build/release $(BENCH_LOGINQ_MIB) $(BENCH_RUNS)
	BENCH_DIR=$(BENCH_DIR) bench/agemove_bench build/release $(BENCH_AGE_FILES) $(BENCH_RUNS)
	BENCH_DIR=$(BENCH_DIR) bench/logproc_bench build/release $(BENCH_LOG_MIB) $(BENCH_RUNS)
	BENCH_DIR=$(BENCH_DIR) bench/msgsplit_bench build/release $(BENCH_MSGS) $(BENCH_RUNS)

fuzz:
	tools/install-deps fuzz
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_COMPILER=clang++ -DSYSOPKIT_FUZZ=ON -DSYSOPKIT_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS)
	tools/run-fuzz build/fuzz $(FUZZ_SECONDS)

# dpkg-buildpackage writes beside the tree it builds: a copy of this one
# (without its builds and git) in build/package/sysopkit, so that the .debs,
# .buildinfo and .changes land in build/package.
package:
	tools/install-deps package
	rm -rf build/package
	mkdir -p build/package/sysopkit
	tar -cf - --exclude=./build --exclude=./.git . | tar -xf - -C build/package/sysopkit
	cd build/package/sysopkit && dpkg-buildpackage -us -uc -b -j$(JOBS)
	@ls build/package/*.deb

clean:
	rm -rf build
