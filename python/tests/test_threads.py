"""Operations run without the GIL, so Python threads that call the library
run at once.

The work is the MD5 digest of a 40 MB text (code 1 of stringFrom:modification:);
the text is copied into the library without the GIL too, and the result
is 32 characters. Two measures, each of
which a call holding the GIL cannot pass whatever the machine's load:

- while one thread is inside such calls, another keeps running Python code;
  holding the GIL, a call would stop it for the call's whole length;
- four threads making one call each use more CPU time, summed over the
  threads, than the wall time that they take together; holding the GIL,
  only one could work at a time. This one needs two free processors, so it
  takes the best of three tries.
"""

import hashlib
import os
import threading
import time

import pytest

from quorlane import TVQFord

TEXT = "0123456789abcdef" * 2_500_000  # 40 MB


def digest():
    return TVQFord.stringFrom_modification_(TEXT, 1)


def test_the_work_is_done():
    assert digest() == hashlib.md5(TEXT.encode()).hexdigest()


def test_other_threads_run_python_code_while_an_operation_works():
    started = time.perf_counter()
    digest()
    one_call = time.perf_counter() - started

    done = threading.Event()

    def work():
        for _ in range(4):
            digest()
        done.set()

    worker = threading.Thread(target=work)
    last = time.perf_counter()
    longest_pause = 0.0
    ticks = 0
    worker.start()
    while not done.is_set():
        now = time.perf_counter()
        longest_pause = max(longest_pause, now - last)
        last = now
        ticks += 1
    worker.join()
    # Converting the text holds the GIL for a few milliseconds, and Python
    # hands the GIL over every 5 ms: the longest pause stays far below a call.
    assert longest_pause < one_call / 2, f"the main thread stopped for {longest_pause:.3f} s of a {one_call:.3f} s call"
    assert ticks > 1000


def usable_processors():
    return len(os.sched_getaffinity(0))


@pytest.mark.skipif(usable_processors() < 2, reason="needs two processors")
def test_four_threads_work_at_once():
    def attempt():
        cpu = []

        def work():
            started = time.thread_time()
            digest()
            cpu.append(time.thread_time() - started)

        threads = [threading.Thread(target=work) for _ in range(4)]
        started = time.perf_counter()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        wall = time.perf_counter() - started
        return sum(cpu) / wall

    overlaps = []
    for _ in range(3):
        overlaps.append(attempt())
        if overlaps[-1] > 1.5:
            return
    pytest.fail(f"four threads used at most {max(overlaps):.2f} s of CPU per second of wall time: {overlaps}")


@pytest.mark.skipif(usable_processors() < 4, reason="needs four processors")
def test_four_threads_take_clearly_less_wall_time_than_four_calls_in_a_row():
    def serial():
        started = time.perf_counter()
        for _ in range(4):
            digest()
        return time.perf_counter() - started

    def parallel():
        threads = [threading.Thread(target=digest) for _ in range(4)]
        started = time.perf_counter()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return time.perf_counter() - started

    ratios = []
    for _ in range(3):
        ratios.append(parallel() / serial())
        if ratios[-1] < 0.75:
            return
    pytest.fail(f"four threads took {min(ratios):.2f} of the serial time at best: {ratios}")
