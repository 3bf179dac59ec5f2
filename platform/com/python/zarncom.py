"""Late-bound scripting of the suite's automation servers.

    import zarncom
    buf = zarncom.Dispatch("StdZarn.ZarnBuffer")
    buf.Name = "trace"            # properties are attributes
    q, r = obj.Divide(17, 5)[1:]  # out parameters follow the result in a tuple
    for item in collection: ...   # _NewEnum; len() is Count; obj[i] the default member
    zarncom.connect(obj, sink)    # sink.OnSomething(...) for each event OnSomething

Failures raise ComError with the server's HRESULT (unsigned) and text; an unknown member
raises ComNameError, which is also an AttributeError.
"""

import ctypes

import numpy

import _zarncom

__all__ = ["ComError", "ComNameError", "Dispatch", "connect", "array_at"]

DISPATCH_METHOD = 1
DISPATCH_PROPERTYGET = 2
DISPATCH_PROPERTYPUT = 4
DISPATCH_PROPERTYPUTREF = 8
DISPID_VALUE = 0
_PARAM_OUT = 0x2
_PARAM_RETVAL = 0x8
_VT_BYREF = 0x4000


class ComError(Exception):
    """A failed call: `hresult` is the unsigned 32-bit code, `text` the server's text."""

    def __init__(self, hresult, text=""):
        super().__init__(hresult, text)
        self.hresult = hresult & 0xFFFFFFFF
        self.text = text

    def __str__(self):
        return "0x%08X %s" % (self.hresult, self.text)


class ComNameError(ComError, AttributeError):
    """A name the object does not have."""


_zarncom._set_error_types(ComError, ComNameError)


def _value(raw):
    """Automation values as Python ones: objects wrapped, arrays of numbers as NumPy arrays."""
    if isinstance(raw, _zarncom.Object):
        return Dispatch(raw)
    if isinstance(raw, tuple) and len(raw) == 4 and raw[0] == "array":
        _, code, shape, data = raw
        return numpy.frombuffer(data, dtype=numpy.dtype(code)).reshape(shape, order="F").copy()
    if isinstance(raw, tuple) and len(raw) == 4 and raw[0] == "list":
        _, _, shape, items = raw
        values = [_value(v) for v in items]
        if len(shape) == 1:
            return values
        result = numpy.empty(len(values), dtype=object)
        result[:] = values
        return result.reshape(shape, order="F")
    if isinstance(raw, tuple):
        return tuple(_value(v) for v in raw)
    return raw


def _argument(value):
    if isinstance(value, Dispatch):
        return value._object
    if isinstance(value, numpy.ndarray):
        if value.dtype == numpy.bool_:
            value = value.astype(numpy.int16) * -1
        return numpy.asfortranarray(value)
    if isinstance(value, (list, tuple)):
        return [_argument(v) for v in value]
    return value


class _Member:
    """What the type information says of one name: its kinds and parameters."""

    def __init__(self, name, dispid):
        self.name = name
        self.dispid = dispid
        self.kinds = {}  # invoke kind -> [(name, vt, flags)]

    def visible_params(self, kind):
        return [p for p in self.kinds.get(kind, []) if not p[2] & _PARAM_RETVAL]

    def out_positions(self, kind):
        return [i for i, p in enumerate(self.visible_params(kind))
                if p[2] & _PARAM_OUT and p[1] & _VT_BYREF]


class _BoundMethod:
    def __init__(self, owner, member):
        self._owner = owner
        self._member = member

    def __call__(self, *args):
        kind = DISPATCH_METHOD if DISPATCH_METHOD in self._member.kinds else DISPATCH_PROPERTYGET
        outs = tuple(i for i in self._member.out_positions(kind) if i >= len(args))
        args = list(args)
        # Out parameters the caller leaves off are passed by reference and returned.
        while len(args) < (max(outs) + 1 if outs else 0):
            args.append(None)
        return self._owner._call(self._member.dispid, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                 args, outs)

    def __repr__(self):
        return "<method %s>" % self._member.name


class Dispatch:
    """An automation object, created by ProgID or "{CLSID}", or wrapping one a call returned."""

    def __init__(self, source):
        if isinstance(source, str):
            source = _zarncom.create(source)
        object.__setattr__(self, "_object", source)
        object.__setattr__(self, "_members", None)

    def _member_table(self):
        if self._members is None:
            table = {}
            for name, dispid, kind, params, _ in self._object._members():
                entry = table.setdefault(name.lower(), _Member(name, dispid))
                entry.kinds[kind] = params
            object.__setattr__(self, "_members", table)
        return self._members

    def _member(self, name):
        member = self._member_table().get(name.lower())
        if member is None:
            dispid = self._object._id_of(name)  # raises ComNameError
            member = _Member(name, dispid)
            member.kinds[DISPATCH_METHOD] = []
        return member

    def _call(self, dispid, flags, args, outs=()):
        return _value(self._object._invoke(dispid, flags, tuple(_argument(a) for a in args),
                                           tuple(outs)))

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        member = self._member(name)
        if DISPATCH_PROPERTYGET in member.kinds and not member.visible_params(DISPATCH_PROPERTYGET):
            return self._call(member.dispid, DISPATCH_PROPERTYGET, [])
        return _BoundMethod(self, member)

    def __setattr__(self, name, value):
        member = self._member(name)
        by_reference = DISPATCH_PROPERTYPUTREF in member.kinds and (
            isinstance(value, Dispatch) or DISPATCH_PROPERTYPUT not in member.kinds)
        flags = DISPATCH_PROPERTYPUTREF if by_reference else DISPATCH_PROPERTYPUT
        self._call(member.dispid, flags, [value])

    def __getitem__(self, index):
        args = list(index) if isinstance(index, tuple) else [index]
        return self._call(DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args)

    def __iter__(self):
        return iter([_value(v) for v in self._object._items()])

    def __len__(self):
        return int(self.Count)

    def __eq__(self, other):
        return isinstance(other, Dispatch) and self._object._same(other._object)

    def __hash__(self):
        return id(type(self))

    def __dir__(self):
        return sorted(m.name for m in self._member_table().values())

    def __repr__(self):
        return "<zarncom.Dispatch %s>" % hex(id(self._object))


class Connection:
    """An event connection; disconnect() ends it."""

    def __init__(self, source, iid, cookie):
        self._source = source
        self._iid = iid
        self._cookie = cookie

    def disconnect(self):
        if self._cookie:
            self._source._object._disconnect(self._iid, self._cookie)
            self._cookie = 0


def connect(obj, sink):
    """Calls `sink`'s method of each event's name, with the event's arguments."""
    iid, cookie = obj._object._connect(sink)
    return Connection(obj, iid, cookie)


def array_at(address, dtype, count):
    """A NumPy view of `count` elements of `dtype` at an in-process address."""
    dtype = numpy.dtype(dtype)
    buffer = (ctypes.c_char * (dtype.itemsize * count)).from_address(address)
    return numpy.frombuffer(buffer, dtype=dtype, count=count)
