// A zip archive of whole files, stored without compression (a sorted page is text the user unpacks at once;
// deflating it would cost more time than the download saves on this machine). The archive is a Blob made of
// the files' own Blobs between the headers, so nothing is copied. Names are UTF-8 (general purpose bit 11);
// ZIP64 records stand in where a size or an offset reaches 4 GiB.
"use strict";

// CRC-32 (the IEEE polynomial, reflected) by slicing-by-8: eight tables, eight bytes a step.
const Crc32Tables = (() => {
    const tables = Array.from({length: 8}, () => new Int32Array(256));
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k)
            c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        tables[0][n] = c;
    }
    for (let n = 0; n < 256; ++n)
        for (let t = 1; t < 8; ++t)
            tables[t][n] = (tables[t - 1][n] >>> 8) ^ tables[0][tables[t - 1][n] & 0xff];
    return tables;
})();

// Returns the CRC-32 of crc's bytes followed by bytes (a Uint8Array); start with crc 0.
function Crc32Update(crc, bytes) {
    const [t0, t1, t2, t3, t4, t5, t6, t7] = Crc32Tables;
    let c = ~crc;
    let i = 0;
    const end8 = bytes.length - (bytes.length % 8);
    for (; i < end8; i += 8) {
        const a = c ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24));
        c = t7[a & 0xff] ^ t6[(a >>> 8) & 0xff] ^ t5[(a >>> 16) & 0xff] ^ t4[a >>> 24] ^
            t3[bytes[i + 4]] ^ t2[bytes[i + 5]] ^ t1[bytes[i + 6]] ^ t0[bytes[i + 7]];
    }
    for (; i < bytes.length; ++i)
        c = t0[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return ~c >>> 0;
}

// Little-endian fields, as zip writes them.
class TZipRecord {
    constructor(size) {
        this.bytes = new Uint8Array(size);
        this.view = new DataView(this.bytes.buffer);
        this.at = 0;
    }
    u16(value) { this.view.setUint16(this.at, value, true); this.at += 2; return this; }
    u32(value) { this.view.setUint32(this.at, value >>> 0, true); this.at += 4; return this; }
    u64(value) { this.view.setBigUint64(this.at, BigInt(value), true); this.at += 8; return this; }
    raw(bytes) { this.bytes.set(bytes, this.at); this.at += bytes.length; return this; }
}

const ZipMax32 = 0xffffffff;
const ZipUtf8Names = 0x0800;

// Returns the MS-DOS time and date fields of date (local time, two-second steps, from 1980).
function DosTime(date) {
    const year = Math.max(date.getFullYear(), 1980);
    return {time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
            date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate()};
}

// Returns a Blob of type application/zip holding files ({name, blob, crc}, crc the CRC-32 of the blob's
// bytes), in their order, stored.
function MakeZip(files, now = new Date()) {
    const encoder = new TextEncoder();
    const {time, date} = DosTime(now);
    const parts = [];
    const central = [];
    let offset = 0;
    for (const file of files) {
        const name = encoder.encode(file.name);
        const size = file.blob.size;
        const large = size >= ZipMax32;
        const local = new TZipRecord(30 + name.length + (large ? 20 : 0))
            .u32(0x04034b50).u16(large ? 45 : 20).u16(ZipUtf8Names).u16(0).u16(time).u16(date).u32(file.crc)
            .u32(large ? ZipMax32 : size).u32(large ? ZipMax32 : size).u16(name.length).u16(large ? 20 : 0)
            .raw(name);
        if (large)
            local.u16(0x0001).u16(16).u64(size).u64(size);
        // The central record's ZIP64 field holds, in this order, only what its own field could not.
        const far = offset >= ZipMax32;
        const extra = (large ? 16 : 0) + (far ? 8 : 0);
        const entry = new TZipRecord(46 + name.length + (extra ? 4 + extra : 0))
            .u32(0x02014b50).u16((3 << 8) | 45).u16(large || far ? 45 : 20).u16(ZipUtf8Names).u16(0).u16(time)
            .u16(date).u32(file.crc).u32(large ? ZipMax32 : size).u32(large ? ZipMax32 : size).u16(name.length)
            .u16(extra ? 4 + extra : 0).u16(0).u16(0).u16(0).u32(0o100644 << 16).u32(far ? ZipMax32 : offset)
            .raw(name);
        if (extra) {
            entry.u16(0x0001).u16(extra);
            if (large)
                entry.u64(size).u64(size);
            if (far)
                entry.u64(offset);
        }
        parts.push(local.bytes, file.blob);
        central.push(entry.bytes);
        offset += local.bytes.length + size;
    }
    const centralSize = central.reduce((sum, entry) => sum + entry.length, 0);
    const zip64 = offset >= ZipMax32 || centralSize >= ZipMax32 || files.length >= 0xffff;
    const end = [];
    if (zip64) {
        end.push(new TZipRecord(56).u32(0x06064b50).u64(44).u16((3 << 8) | 45).u16(45).u32(0).u32(0)
                     .u64(files.length).u64(files.length).u64(centralSize).u64(offset).bytes,
                 new TZipRecord(20).u32(0x07064b50).u32(0).u64(offset + centralSize).u32(1).bytes);
    }
    const count = zip64 ? 0xffff : files.length;
    end.push(new TZipRecord(22).u32(0x06054b50).u16(0).u16(0).u16(count).u16(count)
                 .u32(zip64 ? ZipMax32 : centralSize).u32(zip64 ? ZipMax32 : offset).u16(0).bytes);
    return new Blob([...parts, ...central, ...end], {type: "application/zip"});
}
