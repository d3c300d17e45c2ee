"""Links of STVN_GetPresignedLink used with curl, without credentials: a GET
link downloads, a PUT link uploads, a HEAD link answers the object's headers,
a DELETE link removes it; a PUT link that signs a content type takes an upload
of exactly that type and refuses any other; a link does only its own method."""
import os
import subprocess

from botocore.exceptions import ClientError

from crosscheck import SKIP_CODE, call, empty_bucket_and_delete, expect, expect_equal, main, pattern_bytes, unique_bucket


def curl(*args):
    """curl's HTTP status and output (headers with -I) for one request."""
    done = subprocess.run(["curl", "--silent", "--globoff", "--max-time", "60", "--write-out", "\n%{http_code}",
                           *args], capture_output=True, timeout=90)
    expect(done.returncode == 0, f"curl failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    output, _, status = done.stdout.decode(errors="replace").rpartition("\n")
    return status, output


def exists(s3, bucket, key):
    try:
        s3.head_object(Bucket=bucket, Key=key)
        return True
    except ClientError as error:
        expect_equal(error.response["Error"]["Code"], "404", f"boto3's HEAD of {key!r}")
        return False


def check(server, fmhost, workdir):
    if not server.checks_signatures:
        # moto checks no signatures: every link would pass whatever was
        # signed into it, so these checks run on RGW only.
        print("skipped: this server checks no signatures")
        raise SystemExit(SKIP_CODE)
    s3 = server.boto3()
    bucket = unique_bucket("stv-methods")
    s3.create_bucket(Bucket=bucket)
    stored = pattern_bytes(70_000, seed=3)
    s3.put_object(Bucket=bucket, Key="shared/report 1.pdf", Body=stored, ContentType="application/pdf")
    s3.put_object(Bucket=bucket, Key="old/to remove.txt", Body=b"old")
    upload = os.path.join(workdir, "upload.pdf")
    with open(upload, "wb") as out:
        out.write(pattern_bytes(50_000, seed=4))
    try:
        results = fmhost.run([
            server.sign_in(),
            call("STVN_GetPresignedLink", bucket, "shared/report 1.pdf", "GET"),
            call("STVN_GetPresignedLink", bucket, "up/plain ünï.bin", "put", "5"),
            call("STVN_GetPresignedLink", bucket, "up/typed.pdf", "PUT", "5", "contenttype=application/pdf"),
            call("STVN_GetPresignedLink", bucket, "shared/report 1.pdf", "HEAD"),
            call("STVN_GetPresignedLink", bucket, "old/to remove.txt", "Delete", "5"),
        ])
        expect_equal(results[0], "0", "sign-in")
        get_link, put_link, typed_link, head_link, delete_link = results[1:]
        for link in results[1:]:
            expect(link.startswith(server.endpoint + "/" + bucket + "/"), f"not a link to the bucket: {link!r}")

        fetched = os.path.join(workdir, "fetched")
        expect_equal(curl("--output", fetched, get_link)[0], "200", "GET link")
        with open(fetched, "rb") as f:
            expect(f.read() == stored, "the GET link gave other bytes than the object's")
        expect_equal(curl("--output", fetched, "--upload-file", upload, get_link)[0], "403",
                     "the GET link used for a PUT")

        expect_equal(curl("--upload-file", upload, put_link)[0], "200", "PUT link")
        body = s3.get_object(Bucket=bucket, Key="up/plain ünï.bin")["Body"].read()
        expect(body == open(upload, "rb").read(), "the PUT link stored other bytes than were sent")

        status, _ = curl("--upload-file", upload, "--header", "Content-Type: text/plain", typed_link)
        expect_equal(status, "403", "PUT link with a signed type, sent another type")
        expect(not exists(s3, bucket, "up/typed.pdf"), "the refused upload was stored")
        status, _ = curl("--upload-file", upload, "--header", "Content-Type: application/pdf", typed_link)
        expect_equal(status, "200", "PUT link with a signed type, sent that type")
        expect_equal(s3.head_object(Bucket=bucket, Key="up/typed.pdf")["ContentType"], "application/pdf",
                     "content type of the typed upload")

        status, headers = curl("--head", head_link)
        expect_equal(status, "200", "HEAD link")
        lowered = headers.lower()
        expect("content-length: 70000" in lowered and "content-type: application/pdf" in lowered,
               f"the HEAD link's answer lacks the object's headers: {headers!r}")

        expect_equal(curl("--request", "DELETE", delete_link)[0], "204", "DELETE link")
        expect(not exists(s3, bucket, "old/to remove.txt"), "the DELETE link left the object")
        expect(exists(s3, bucket, "shared/report 1.pdf"), "the DELETE link removed another object")
    finally:
        empty_bucket_and_delete(s3, bucket)


if __name__ == "__main__":
    main(check)
