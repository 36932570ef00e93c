"""One measured job in a fresh process, so that its peak RSS is its own: the module or the
pure-Python peer runs one pipeline once and prints "BENCH_RESULT" and a JSON object with the
wall time of the call and the output path. Imports happen before the clock starts.

    python bench/child.py module|peer JOB SUBFILE WORDS OUT
"""

import json
import sys
import time
from pathlib import Path


def main() -> int:
    implementation, job, subfile, words, out = sys.argv[1:6]
    if implementation == "module":
        import modify_subs

        call = modify_subs.overwrite_subs if job.endswith("rewrite") else modify_subs.modify_subs_py
        started = time.perf_counter()
        output = call(subfile, words)
        seconds = time.perf_counter() - started
    else:
        sys.path.insert(0, str(Path(__file__).resolve().parent))
        import peer_pysubs2

        started = time.perf_counter()
        peer_pysubs2.JOBS[job](subfile, words, out)
        seconds = time.perf_counter() - started
        output = out
    sys.stdout.flush()
    print("BENCH_RESULT " + json.dumps({"seconds": seconds, "output": output}), flush=True)
    return 0 if output else 1


if __name__ == "__main__":
    sys.exit(main())
