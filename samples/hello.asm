; The source of hello.com, a small DOS program made for this project (assembled by hand;
; nasm -f bin -o hello.com hello.asm gives the same bytes). It prints a greeting and exits,
; and on the way uses a few 386 forms so that the listing shows prefixes and a SIB byte.
        org 100h
        push cs
        pop ds
        mov dx, message
        mov ah, 9
        int 21h
        mov cx, 5
        xor ax, ax
count:  inc ax
        loop count
        mov eax, 12345678h
        mov ax, [esp+8]
        cld
        rep movsb
        mov ax, 4C00h
        int 21h
message db "Hello, world!", 13, 10, "$"
