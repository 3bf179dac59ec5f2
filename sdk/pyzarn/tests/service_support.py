"""The resource-manager service of the build tree as a child process over the default
emulated systems, with its own registry, event log, object namespace and loopback port. The
variables are set in this process too, before the module is first used, so that the module's
calls and every child started afterwards meet this service."""

import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

STARTED = "Zarn Resource Manager has started."


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Service:
    def __init__(self):
        self.bin_dir = os.environ["ZARN_BIN_DIR"]
        self.source_dir = os.environ["ZARN_SOURCE_DIR"]
        self.root = tempfile.mkdtemp(prefix="pyzarn-test-")
        self.process = None
        self.output = []

    def start(self):
        for variable, folder in (("ZARN_REGISTRY", "registry"), ("ZARN_EVENTLOG", "eventlog"),
                                 ("ZARN_SYSTEMD_DIR", "systemd"),
                                 ("XDG_CONFIG_HOME", "config"), ("ZarnDir", "zarn")):
            path = os.path.join(self.root, folder)
            os.makedirs(path)
            os.environ[variable] = path
        os.environ["ZARN_NAMESPACE"] = f"pyzarn{os.getpid()}-"
        os.environ["ZARN_RM_PORT"] = str(free_port())
        config = os.path.join(self.source_dir, "boards/userspace/qxdemo/config")
        shutil.copy(os.path.join(config, "Zarn_VS.xml"), os.environ["ZarnDir"])
        subprocess.run([os.path.join(self.bin_dir, "zarnreg"), "import",
                        os.path.join(config, "qxdemo.reg")], check=True,
                       stdout=subprocess.DEVNULL, timeout=60)

        # The sanitizer runtime the tests preload belongs to the module, not to the service.
        environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.process = subprocess.Popen([os.path.join(self.bin_dir, "QxRm"), "-debug"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, env=environment)
        started = threading.Event()

        def read():
            for line in self.process.stdout:
                self.output.append(line.rstrip("\n"))
                if line.startswith(STARTED):
                    started.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        if not started.wait(30):
            self.stop()
            raise RuntimeError("the resource manager did not start:\n" + "\n".join(self.output))

    def stop(self):
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.reader.join(5)
            self.process = None
        if os.environ.get("ZARN_KEEP_TEST_DIR") is None:
            shutil.rmtree(self.root, ignore_errors=True)


def wait_for(predicate, timeout=10.0, step=0.02):
    """Calls `predicate` until it answers something true; its last answer."""
    deadline = time.monotonic() + timeout
    while True:
        answer = predicate()
        if answer or time.monotonic() > deadline:
            return answer
        time.sleep(step)
