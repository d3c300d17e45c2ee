"""Container fields to S3 and back through fmhost, as a FileMaker script does
it: Insert File, STVN_PutContainer, STVN_HeadObject, STVN_GetContainer,
Export Field Contents. A PDF, a JPEG and a PNG (whose containers carry their
image streams and pixel SIZE both ways), a compressed (ZLIB) container, a
name with spaces and letters outside ASCII, and a file large enough for a
multipart upload: each comes back byte for byte, with the content type of
its name and the metadata given, as STVN_HeadObject and boto3 both read it.

A second pass moves one large file (STV_CONTAINER_LARGE_MIB, 600 MiB by
default on RGW, 64 MiB on moto, which copies a whole object for every
ranged GET) up and down in two fmhost runs, and checks that each run's peak
resident memory stays within a bound beyond the host's own copy of the
container.

Run by CTest with the path of fmhost; exits 77 without a configured server.
"""
import json
import os
import struct
import subprocess
import zlib

from crosscheck import MIB, call, empty_bucket_and_delete, expect, expect_equal, literal, main, pattern_bytes, unique_bucket

# What the plug-in and the host layer may hold beyond the host's copies of the container.
MEMORY_BEYOND_CONTAINER = 160 * MIB


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"\xff\x00\x00" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def jpeg(width, height):
    """Markers up to a baseline frame header: enough for a pixel size."""
    app0 = b"\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    sof0 = b"\xff\xc0\x00\x0b\x08" + struct.pack(">HH", height, width) + b"\x01\x01\x11\x00"
    return b"\xff\xd8" + app0 + sof0 + b"\xff\xd9"


# (file name, bytes, insert mode, content type, image stream, pixel size)
def cases():
    return [
        ("Quarterly report.pdf", b"%PDF-1.4\n" + pattern_bytes(40000, 1), "", "application/pdf", "PDF ", None),
        ("photo.jpg", jpeg(640, 480) + pattern_bytes(5000, 2), "", "image/jpeg", "JPEG", (640, 480)),
        ("Übersicht 日本.png", png(3, 2), "", "image/png", "PNGf", (3, 2)),
        ("notes.txt", b"line of notes\n" * 4000, "Compressed ; ", "text/plain", None, None),
        ("big data.bin", pattern_bytes(12 * MIB + 5, 3), "", "application/octet-stream", None, None),
    ]


def under_address_sanitizer(path):
    """An ASan build's shadow memory and quarantine would be measured, not ours."""
    done = subprocess.run(["ldd", path], capture_output=True, text=True, timeout=60)
    return "libasan" in done.stdout


def run_fmhost(fmhost, statements, measure=False):
    command = [fmhost.path, "--json", "run", "-"]
    if measure:
        command = ["/usr/bin/time", "-f", "peak %M"] + command
    done = subprocess.run(command, input="".join(s + "\n" for s in statements).encode(),
                          capture_output=True, timeout=1200)
    stderr = done.stderr.decode(errors="replace")
    expect(done.returncode == 0, f"fmhost exited {done.returncode}: {stderr[-3000:]}")
    results = [json.loads(line) for line in done.stdout.decode().splitlines()]
    peak_kib = int(stderr.rsplit("peak ", 1)[1].split()[0]) if measure else 0
    return results, peak_kib * 1024


def round_trip(server, fmhost, workdir, bucket):
    statements, checks = [server.sign_in(), call("STVN_CreateBucket", bucket)], []
    for index, (name, data, mode, content_type, image, size) in enumerate(cases()):
        source = os.path.join(workdir, name)
        with open(source, "wb") as out:
            out.write(data)
        back = os.path.join(workdir, f"back-{index}")
        key = f"docs/{name}"
        statements += [
            f"Insert File [ {mode}$in ; {literal(source)} ]",
            f"STVN_PutContainer ( {literal(bucket)} ; \"docs/\" ; $in ; \"meta-case={index}\" )",
            "STVN_GetLastError",
            call("STVN_HeadObject", bucket, key, "contentType"),
            f"Set Variable [ $out ; Value: STVN_GetContainer ( {literal(bucket)} ; {literal(key)} ) ]",
            "$out",
            f"Export Field Contents [ $out ; {literal(back)} ]",
        ]
        checks.append((name, data, content_type, image, size, back, key, index))
    results, _ = run_fmhost(fmhost, statements)
    expect_equal(results[:2], ["0", "0"], "sign-in and bucket")
    s3 = server.boto3()
    for (name, data, content_type, image, size, back, key, index), answers in zip(
            checks, [results[2 + 4 * i: 6 + 4 * i] for i in range(len(checks))]):
        put, error, head_type, container = answers
        expect_equal(put, "0", f"{name}: STVN_PutContainer (last error {error!r})")
        expect_equal(head_type, content_type, f"{name}: content type by STVN_HeadObject")
        expect_equal(container["container"], name, f"{name}: the container's file name")
        if image:
            expect(image in container["streams"], f"{name}: no {image} stream in {container}")
        if size:
            expect_equal((container.get("width"), container.get("height")), size, f"{name}: pixel size")
        with open(back, "rb") as f:
            expect(f.read() == data, f"{name}: the file that came back differs")
        stored = s3.head_object(Bucket=bucket, Key=key)
        expect_equal(stored["ContentType"], content_type, f"{name}: content type by boto3")
        expect_equal(stored["Metadata"], {"case": str(index)}, f"{name}: metadata by boto3")


def large_file(server, fmhost, workdir, bucket):
    default = 600 if server.flavor == "rgw" else 64
    size = int(os.environ.get("STV_CONTAINER_LARGE_MIB", default)) * MIB
    source, back = os.path.join(workdir, "large.bin"), os.path.join(workdir, "large-back.bin")
    with open(source, "wb") as out:
        for piece in range(0, size, 8 * MIB):
            out.write(pattern_bytes(min(8 * MIB, size - piece), piece))
    up = [server.sign_in(), f"Insert File [ $in ; {literal(source)} ]",
          f"STVN_PutContainer ( {literal(bucket)} ; \"large.bin\" ; $in )", "STVN_GetLastError"]
    results, peak_up = run_fmhost(fmhost, up, measure=True)
    expect_equal(results[1], "0", f"large upload (last error {results[2]!r})")
    down = [server.sign_in(), f"Set Variable [ $out ; Value: STVN_GetContainer ( {literal(bucket)} ; \"large.bin\" ) ]",
            "STVN_GetLastError", f"Export Field Contents [ $out ; {literal(back)} ]"]
    results, peak_down = run_fmhost(fmhost, down, measure=True)
    expect(os.path.getsize(back) == size and files_equal(source, back), "the large file that came back differs")
    expect_equal(server.boto3().head_object(Bucket=bucket, Key="large.bin")["ContentLength"], size, "large object size")
    if under_address_sanitizer(fmhost.path):
        print("memory not measured: fmhost is built with AddressSanitizer")
        return
    # The host holds the container once for an upload; for a download twice
    # for a moment, the one built and the result's copy of it (the host's
    # value takes a copy of what it is given).
    for what, peak, copies in (("upload", peak_up, 1), ("download", peak_down, 2)):
        beyond = peak - copies * size
        print(f"large {what}: {size // MIB} MiB container, peak resident memory {peak // MIB} MiB "
              f"({beyond // MIB} MiB beyond the host's {copies} cop{'y' if copies == 1 else 'ies'})")
        expect(beyond < MEMORY_BEYOND_CONTAINER,
               f"large {what}: {beyond // MIB} MiB beyond the host's copies, more than "
               f"{MEMORY_BEYOND_CONTAINER // MIB}")


def files_equal(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(MIB), fb.read(MIB)
            if x != y:
                return False
            if not x:
                return True


def check(server, fmhost, workdir):
    bucket = unique_bucket("stv-containers")
    try:
        round_trip(server, fmhost, workdir, bucket)
        large_file(server, fmhost, workdir, bucket)
    finally:
        empty_bucket_and_delete(server.boto3(), bucket)


if __name__ == "__main__":
    main(check)
