% Run by the end-to-end test with `held`, the handle another Octave process holds.
qx_eq(QxMl(0), 4, 'the four emulated systems');
[status, info] = QxMl(3, held);
qx_eq(status, -5, 'the other process''s system');
qx_eq(QxMl(1, {struct('SampleBits', 12)}) < 0, true, 'the held 12-bit system is not lent twice');
qx_capture_on(16, held);
qx_capture_on(8, held);
% Free all: every locked system goes back, whatever state it is in.
a = QxMl(1, {struct('SampleBits', 16)});
b = QxMl(1, {struct('SampleBits', 14)});
QxMl(8, a);
qx_eq(QxMl(20), 1, 'free all');
qx_eq([QxMl(3, a) QxMl(3, b)], [-6 -6], 'both freed');
qx_eq(QxMl(1, {struct('SampleBits', 14)}) > 0, true, 'and free for the next one');
QxMl(20);
disp('session done');
