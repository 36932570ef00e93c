"""modify-subs --scheduler: the command's batch on a Dask distributed cluster.

Nothing here schedules, places or retries work: Dask does. The batch becomes tasks of a few dozen
files each; the run's Plan (which holds the pickled Dictionary, sent as the words file's bytes and
compiled again on arrival) goes to every worker once, before the first task; each task runs the
command's own per-file step (modify_subs_cli.process_one: read, convert through the bytes
methods, write each output whole) and returns the Outcomes, which the client reports in input
order exactly as the thread pool's are. Paths must therefore mean the same file to the client and
to every worker (a shared file system, or URLs).

Needs the `dask` extra (`pip install 'modify_subs[dask]'`: distributed and fsspec), imported
only when a run asks for a cluster: the module and the command without --scheduler never do.
"""

import math
import os
import signal
import threading
import uuid

import modify_subs_cli as cli

# Files per task: enough that Dask's cost per task (some 10 ms of CPU over the command, the
# scheduler and the worker, as bench/cluster.py measured it, against about 1 ms per 300-cue file)
# stays small beside the files' own, few enough that the work spreads over the workers and a
# Ctrl-C waits for little.
TASK_FILES = 64
# Tasks in flight per worker thread: one running and one queued behind it keeps a worker busy
# through the round trip between two tasks, without handing the scheduler the whole batch.
TASKS_PER_THREAD = 2
# The runs a Ctrl-C stopped, per worker process (see stop_run).
STOPPED = set()
# Seconds to wait for the scheduler of an ADDRESS.
CONNECT_TIMEOUT = 20

INSTALL_HINT = "pip install 'modify_subs[dask]'"


class ClusterFailure(Exception):
    """The cluster could not be started or reached; the message says why."""


def missing():
    """What to install for --scheduler, or None when it is there."""
    try:
        import distributed  # noqa: F401
    except ImportError:
        return f"needs Dask's distributed package, which is not installed: {INSTALL_HINT}"
    return None


def parse_address(text):
    """('local', N) for local:N, else ('address', text); ValueError saying why for a bad one."""
    if text.startswith("local:") or text == "local":
        count = text[len("local:"):]
        if not count.isdigit() or int(count) < 1:
            raise ValueError(f"local:N takes a number of worker processes of at least 1, "
                             f"not {text!r}")
        return "local", int(count)
    if not text:
        raise ValueError("an address such as tcp://host:8786, or local:N")
    return "address", text


# --- On the workers -----------------------------------------------------------------------------

_worker_lock = threading.Lock()


def stop_run(run_id):
    """Ctrl-C on the client: the run's tasks on this worker start no further file."""
    STOPPED.add(run_id)


def forget_run(run_id):
    STOPPED.discard(run_id)


def process_files(subfiles, plan, run_id):
    """One task: the Outcome of each of its files, in order, up to the first that a stopped run
    did not start."""
    # The permission bits of new files are found out once per worker process, by setting its
    # umask for a moment: never by two of its threads at once.
    with _worker_lock:
        cli.file_creation_mode()
    outcomes = []
    for subfile in subfiles:
        if run_id in STOPPED:
            break
        outcomes.append(cli.process_one(subfile, plan))
    return outcomes


# --- On the client ------------------------------------------------------------------------------

def start_local_cluster(workers):
    """A cluster of `workers` processes of one thread each on this machine. A Ctrl-C at the
    terminal reaches the whole process group: the worker processes are started with SIGINT
    ignored (which they keep), so that only the command decides what an interrupt stops."""
    from distributed import LocalCluster
    import logging

    ignoring = threading.current_thread() is threading.main_thread()
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN) if ignoring else None
    try:
        # The scheduler serves HTTP even without a dashboard: on a free port, lest a cluster
        # already on the usual one make it print a warning.
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                            dashboard_address=":0", silence_logs=logging.ERROR)
    finally:
        if ignoring:
            signal.signal(signal.SIGINT, previous)


def connect(address):
    """(client, cluster or None) for an ADDRESS or local:N; ClusterFailure when it cannot."""
    from distributed import Client

    kind, value = parse_address(address)
    cluster = None
    try:
        if kind == "local":
            cluster = start_local_cluster(value)
            return Client(cluster, set_as_default=False), cluster
        return Client(value, timeout=CONNECT_TIMEOUT, set_as_default=False), None
    except (OSError, TimeoutError, ValueError) as error:
        if cluster is not None:
            cluster.close()
        raise ClusterFailure(f"cannot reach the scheduler {address}: {cli.one_line(error)}") \
            from None


def chunks(subfiles, threads):
    """The batch in input order, in tasks of TASK_FILES files, smaller when a small batch would
    otherwise leave workers idle."""
    size = max(1, min(TASK_FILES, math.ceil(len(subfiles) / (4 * max(threads, 1)))))
    return [subfiles[start:start + size] for start in range(0, len(subfiles), size)]


def absolute(subfile):
    """A worker has a working folder of its own: a relative path goes out as an absolute one."""
    return subfile if cli.is_url(subfile) else os.path.abspath(subfile)


def respelled(outcome, subfile, naming):
    """The Outcome of the absolute path a worker was given, in the paths as the user gave them:
    what the thread pool would have said."""
    given, sent = naming.output_for(subfile), naming.output_for(outcome.subfile)
    outcome.subfile = subfile
    if outcome.output is not None:
        outcome.output = given
    if outcome.reason and given != sent and not naming.in_place:
        # The reasons name the output ("cannot write PATH") or its folder (in place, the
        # file's real path, which is absolute anyway).
        outcome.reason = outcome.reason.replace(sent, given)
        folder = os.path.dirname(sent)
        if len(folder) > 1:  # not the root, whose "/" is in every path
            outcome.reason = outcome.reason.replace(folder, os.path.dirname(given) or os.curdir)
    return outcome


def run_on_cluster(address, plan, subfiles, report):
    """run_batch's contract on a Dask cluster: every file's Outcome given to `report` in input
    order as soon as it and every file before it are done. On Ctrl-C no further file is
    started, the tasks already running finish the file each has in hand, every file done is
    reported, and Interrupted is raised."""
    client, cluster = connect(address)
    try:
        return run_tasks(client, plan, subfiles, report)
    finally:
        with cli.interrupts_ignored():
            client.close()
            if cluster is not None:
                cluster.close()


def run_tasks(client, plan, subfiles, report):
    from distributed import as_completed

    run_id = uuid.uuid4().hex
    threads = sum(client.nthreads().values())
    tasks = chunks(subfiles, threads)
    window = max(2, TASKS_PER_THREAD * threads)
    # Every worker gets the plan, and with it the dictionary, once; each task names it.
    shared_plan = client.scatter(plan, broadcast=True, hash=False)
    results = {}      # task number -> its Outcomes
    in_flight = {}    # future -> task number
    submitted = 0
    reported_tasks = 0
    reported = 0

    def submit(queue):
        nonlocal submitted
        future = client.submit(process_files, [absolute(subfile) for subfile in tasks[submitted]],
                               shared_plan, run_id,
                               pure=False, key=f"modify-subs-{run_id}-{submitted}")
        in_flight[future] = submitted
        submitted += 1
        queue.add(future)

    def settle(future):
        number = in_flight.pop(future)
        try:
            results[number] = [respelled(outcome, subfile, plan.naming)
                               for outcome, subfile in zip(future.result(), tasks[number])]
        except Exception as error:  # a fault of the command, or a worker lost: those files fail
            results[number] = [cli.Outcome(subfile, cli.FAILED, reason=cli.one_line(error))
                               for subfile in tasks[number]]

    def report_ready():
        nonlocal reported_tasks, reported
        while reported_tasks in results:
            for outcome in results.pop(reported_tasks):
                reported += 1
                report(reported, outcome)
            reported_tasks += 1

    queue = as_completed(loop=client.loop)
    try:
        while submitted < len(tasks) and len(in_flight) < window:
            submit(queue)
        for future in queue:  # where Ctrl-C is taken
            with cli.interrupts_deferred():
                settle(future)
                if submitted < len(tasks):
                    submit(queue)
                report_ready()
    except KeyboardInterrupt:
        with cli.interrupts_ignored():
            client.run(stop_run, run_id)
            for future in list(in_flight):
                settle(future)  # waits for it
            # What finished is reported, in input order, though files before it may not be.
            for number in sorted(results):
                for outcome in results[number]:
                    reported += 1
                    report(reported, outcome)
            client.run(forget_run, run_id)
        raise cli.Interrupted(reported, len(subfiles)) from None
