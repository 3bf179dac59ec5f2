% Expert functions against the fake: the records sent for FIR, DAC, delay clock and FFT,
% the FFT size, the window, and the power spectrum worked by hand.
h = qx_fake();


QxMlFakeControl('clearLog');
qx_eq(QxMl(21, h, struct('Enable', 0, 'Values', [1:19 40000 7 8])), 1, 'FIR');
[c, i] = qx_calls('QxSet');
qx_eq(c.Args(1), 8, 'FIR parameter');
fir = QxMlFakeControl('callRecord', i);
qx_eq(numel(fir), 56, 'FIR record size');
qx_eq([qx_get(fir, 4, 'uint32') qx_get(fir, 8, 'uint32') qx_get(fir, 12, 'uint32')], [0 1 32768], 'enable, symmetric, factor');
qx_eq(double(typecast(uint8(fir(17:56)), 'int16')), [1:19 32767], 'the first 20 values, saturated');

QxMlFakeControl('clearLog');
qx_eq(QxMl(22, h, struct('Address', 3, 'DacId', 2, 'Value', -5)), 1, 'DAC');
[c, i] = qx_calls('QxSet');
dac = QxMlFakeControl('callRecord', i);
qx_eq(c.Args(1), 27, 'DAC parameter');
qx_eq([qx_get(dac, 0, 'uint32') double(dac(5:7)) qx_get(dac, 8, 'int16')], [12 1 2 3 -5], 'size, card 1, DAC id, address, value');

QxMlFakeControl('setRecordSize', 32, 8);
QxMlFakeControl('clearLog');
qx_eq(QxMl(23, h, struct('Edge', 1, 'Delay', 20, 'Fine', -3)), 1, 'delay clock');
[c, i] = qx_calls('QxSet');
qx_eq(c.Args(1), 32, 'delay-clock parameter');
qx_eq(double(typecast(uint8(QxMlFakeControl('callRecord', i)), 'int16')), [1 20 0 -3], 'edge, delay, 0, fine');

% FFT size from the image option words of the firmware record.
firmware = @(w1, w2) QxMlFakeControl('setRecord', h, 7, 48, 0, [typecast(uint32([160 0 0 0 w1 w2]), 'uint8') zeros(1, 136, 'uint8')]);
qx_eq(QxMl(27, h), -7, 'no firmware record');
firmware(512, 0);
qx_eq(QxMl(27, h), 4096, 'image 1 word 512');
firmware(0, 64);
qx_eq(QxMl(27, h), 8192, 'image 2 word 64');
firmware(hex2dec('201'), 64);
qx_eq(QxMl(27, h), 0, 'another FFT word');
firmware(1, 2);
qx_raises(@() QxMl(27, h), 0, 'Cannot determine FFT size', 'no FFT image');

% The window needs windowing enabled in the FFT record.
printed = evalc('status = QxMl(28, h, [1 2 3]);');
qx_eq(status, 0, 'windowing not enabled');
qx_eq(printed, sprintf('Windowing has not been enabled in the FFT firmware\nUse QxMl_ConfigureFFt to enable windowing\n'), 'the two lines');
QxMlFakeControl('setRecord', h, 0, 15, 0, typecast(uint32([32 0 1 0 1 1 0 0]), 'uint8'));
QxMlFakeControl('setRecordSize', 16, 8);
QxMlFakeControl('clearLog');
qx_eq(QxMl(28, h, [100 -200.7 300]), 1, 'window sent');
[c, i] = qx_calls('QxSet');
qx_eq(c.Args(1), 16, 'window parameter');
qx_eq(double(typecast(uint8(QxMlFakeControl('callRecord', i)), 'int16')), [3 100 -200 300], 'count, then the values');

QxMlFakeControl('clearLog');
qx_eq(QxMl(29, h, struct('Window', 7, 'FftMulRec', 1)), 1, 'FFT configuration');
[c, i] = qx_calls('QxSet');
qx_eq(c.Args(1), 15, 'FFT parameter');
qx_eq(double(typecast(uint8(QxMlFakeControl('callRecord', i)), 'uint32')), [32 0 1 0 1 1 0 1], 'fresh record, flags as 0 or 1');

% Power spectrum of N = 8: words re << 16 | im, exponent -1 in bits 2-7 of word 8.
re = [1 2 0 -1]; im = [0 1 3 -2];
words = double(typecast(int16(reshape([im; re], 1, [])), 'uint32'));
block = [words 0 0 0 0 bitshift(63, 2)];
[status, p] = QxMl(30, 1, 8, 16, block, 1);
% k = 2 * 1^2 * 4^2 = 32; 2^(-2 (16 - 1)) / 32 = 2^-35; |X|^2 = 1, 5, 9, 5.
qx_eq(status, 0, 'output 1 stays 0');
qx_eq(p, [1 5 9 5] * 2^-35, '16-bit spectrum');
[status, p] = QxMl(30, 1, 8, 14, int32(typecast(uint32(block), 'int32')), 2);
% 14 bits: k = 2 * 4 * 16 / 16 = 8; 2^(-2 (14 - 1)) / 8 = 2^-29.
qx_eq(p, [1 5 9 5] * 2^-29, '14-bit spectrum with scale 2, words as int32');
[status, p] = QxMl(30, 1, 8, 12, block);
% 12 bits, no scale: k = 32 / 256; 2^(-2 (12 - 1)) * 8 = 2^-19.
qx_eq(p, [1 5 9 5] * 2^-19, '12-bit spectrum without a scale');
[status, p] = QxMl(30, 1, 8192, 16, zeros(1, 8193), 1);
qx_eq(size(p), [1 4096], 'FFT size 8192 with 8193 elements');
printed = evalc('try, QxMl(30, 1, 8192, 16, zeros(1, 8192), 1); catch, end');
qx_eq(strtrim(printed), 'The number of array elements must be 8193 (fft size + 1)', 'one element short');
