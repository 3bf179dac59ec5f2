% 16 Mi samples of channel 1 of the 16-bit emulated system from one capture, through the
% extension's transfer (a new int16 array each time, copied once by Octave) and through a
% MEX that transfers into a reused C buffer, alternately in this one run.
samples = 16 * 1024 * 1024;
rounds = 5;
qx_check = @(ok, what) assert(ok, what);
qx_check(QxMl(0) > 0, 'no systems');
h = QxMl(1, {struct('SampleBits', 16)});
[status, info] = QxMl(3, h);
printf('%s, memory %d samples\n', info.BoardName, info.MaxMemory);
qx_check(h > 0, 'no 16-bit system');
qx_check(QxMl(4, h, struct('Mode', 1, 'Depth', samples, 'SegmentSize', samples)) == 1, 'acquisition');
committed = QxMl(7, h);
qx_check(committed >= 0, sprintf('commit: %d', committed));
qx_check(QxMl(8, h) == 1, 'start');
for attempt = 1:200
  if QxMlBenchHelper(h, 1, 1024) > 0
    break;
  end
  pause(0.05);
end
request = struct('Channel', 1, 'Segment', 1, 'Start', 0, 'Length', samples);
extension = zeros(1, rounds);
buffer = zeros(1, rounds);
fresh = zeros(1, rounds);
for k = 1:rounds
  tic;
  [status, data] = QxMl(12, h, request);
  extension(k) = toc;
  qx_check(status == 1 && numel(data) == samples && isa(data, 'int16'), 'transfer through QxMl');
  clear data;
  tic;
  status = QxMlBenchHelper(h, 1, samples);
  buffer(k) = toc;
  qx_check(status == 1, 'transfer into the C buffer');
  tic;
  status = QxMlBenchHelper(h, 1, samples, 'fresh');
  fresh(k) = toc;
  qx_check(status == 1, 'transfer into a new C buffer');
end
QxMl(20);
printf('QxMl transfer (command 12): median %.1f ms  (runs: %s)\n', 1000 * median(extension), mat2str(round(1000 * extension)));
printf('reused C buffer           : median %.1f ms  (runs: %s)\n', 1000 * median(buffer), mat2str(round(1000 * buffer)));
printf('new C buffer each time    : median %.1f ms  (runs: %s)\n', 1000 * median(fresh), mat2str(round(1000 * fresh)));
printf('ratio C buffer / QxMl     : %.3f\n', median(buffer) / median(extension));
printf('ratio new C buffer / QxMl : %.3f\n', median(fresh) / median(extension));
