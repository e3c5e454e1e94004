# The two set-up commands of the README, and the benchmark.
#   make demo   builds the suite and starts fwdmaint on a fresh copy of the sample BBS tree
#   make check  installs what the build and tests need, builds with sanitizers and runs every test
#   make bench  builds optimised and runs the forward-file benchmark
#   make package builds a Debian package of the suite from a clean build

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO := build/demo

.PHONY: demo check bench release package clean

release:
	tools/install-deps build
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSYSOPKIT_TESTS=OFF
	cmake --build build/release -j $(JOBS)

demo: release
	rm -rf $(DEMO)
	mkdir -p $(DEMO)
	cp -R samples/root/. $(DEMO)/
	@echo
	@echo "Sample BBS tree: $(DEMO) (SYSOPKIT_ROOT points there, so \\BBS is $(DEMO)/bbs)."
	@echo "Try: press a key at the title, 's' at the menu, then type *.fwd and Enter;"
	@echo "     'a' adds calls (type W1AW, an empty line, ALL, an empty line); 'q' quits."
	@echo "     Compare the forward files in $(DEMO)/bbs/fwd with samples/root/bbs/fwd afterwards."
	@echo "Press Enter to start fwdmaint." && read _
	cd $(DEMO)/bbs/fwd && SYSOPKIT_ROOT=$(CURDIR)/$(DEMO) $(CURDIR)/build/release/bin/fwdmaint

check:
	tools/install-deps test
	cmake -S . -B build/check -DCMAKE_BUILD_TYPE=Debug -DSYSOPKIT_SANITIZE=ON -DSYSOPKIT_WERROR=ON
	cmake --build build/check -j $(JOBS)
	cd build/check && ctest --output-on-failure -j $(JOBS)

bench: release
	bench/fwdmaint_bench build/release
	bench/msgsplit_bench build/release

package:
	tools/install-deps package
	rm -rf build/package
	cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DSYSOPKIT_TESTS=OFF
	cmake --build build/package -j $(JOBS)
	cd build/package && cpack
	@ls build/package/*.deb

clean:
	rm -rf build
