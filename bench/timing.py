"""What the Python benchmarks share: the median of a call's times."""

import statistics
import time


def median_time(call, rounds):
    """The median seconds of `rounds` calls of `call`, after one that is not counted."""
    call()
    samples = []
    for _ in range(rounds):
        start = time.perf_counter()
        call()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)
