// kern_ap_stub: where an interrupted guest thread is redirected to yield its virtual core. It
// runs at the interrupted instruction with that instruction's stack pointer: it keeps clear of
// the 128-byte red zone, reserves one slot for the return address, saves the flags, every
// volatile general register, ymm0-15, MXCSR and the x87 control word, calls kern_ap_rip (the
// interrupted address, stored in the slot) and kern_ap_yield, restores everything and returns
// through the slot, releasing the red zone with it.
//
// Frame, from the interrupted stack pointer R down: R-136 return slot, R-144 flags, then rax rcx
// rdx rsi rdi r8 r9 r10 r11 rbx; rbx keeps R-224 while the vector save area sits below it.

    .text
    .globl kern_ap_stub
    .type kern_ap_stub, @function
    .p2align 4
kern_ap_stub:
    .cfi_startproc
    .cfi_signal_frame
    .cfi_def_cfa %rsp, 0
    .cfi_undefined %rip
    leaq -136(%rsp), %rsp           // lea leaves the flags alone
    .cfi_adjust_cfa_offset 136
    pushfq
    .cfi_adjust_cfa_offset 8
    pushq %rax
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rax, 0
    pushq %rcx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rcx, 0
    pushq %rdx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rdx, 0
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rsi, 0
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rdi, 0
    pushq %r8
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r8, 0
    pushq %r9
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r9, 0
    pushq %r10
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r10, 0
    pushq %r11
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r11, 0
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbx, 0
    movq %rsp, %rbx
    .cfi_def_cfa_register %rbx
    andq $-32, %rsp
    subq $544, %rsp
    vmovdqa %ymm0, 0(%rsp)
    vmovdqa %ymm1, 32(%rsp)
    vmovdqa %ymm2, 64(%rsp)
    vmovdqa %ymm3, 96(%rsp)
    vmovdqa %ymm4, 128(%rsp)
    vmovdqa %ymm5, 160(%rsp)
    vmovdqa %ymm6, 192(%rsp)
    vmovdqa %ymm7, 224(%rsp)
    vmovdqa %ymm8, 256(%rsp)
    vmovdqa %ymm9, 288(%rsp)
    vmovdqa %ymm10, 320(%rsp)
    vmovdqa %ymm11, 352(%rsp)
    vmovdqa %ymm12, 384(%rsp)
    vmovdqa %ymm13, 416(%rsp)
    vmovdqa %ymm14, 448(%rsp)
    vmovdqa %ymm15, 480(%rsp)
    vzeroupper
    stmxcsr 512(%rsp)
    fnstcw 516(%rsp)
    movl $0x1f80, 520(%rsp)
    ldmxcsr 520(%rsp)
    cld
    call kern_ap_rip@PLT
    movq %rax, 88(%rbx)
    .cfi_offset %rip, -136
    call kern_ap_yield@PLT
    fldcw 516(%rsp)
    ldmxcsr 512(%rsp)
    vmovdqa 0(%rsp), %ymm0
    vmovdqa 32(%rsp), %ymm1
    vmovdqa 64(%rsp), %ymm2
    vmovdqa 96(%rsp), %ymm3
    vmovdqa 128(%rsp), %ymm4
    vmovdqa 160(%rsp), %ymm5
    vmovdqa 192(%rsp), %ymm6
    vmovdqa 224(%rsp), %ymm7
    vmovdqa 256(%rsp), %ymm8
    vmovdqa 288(%rsp), %ymm9
    vmovdqa 320(%rsp), %ymm10
    vmovdqa 352(%rsp), %ymm11
    vmovdqa 384(%rsp), %ymm12
    vmovdqa 416(%rsp), %ymm13
    vmovdqa 448(%rsp), %ymm14
    vmovdqa 480(%rsp), %ymm15
    movq %rbx, %rsp
    .cfi_def_cfa_register %rsp
    popq %rbx
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rbx
    popq %r11
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r11
    popq %r10
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r10
    popq %r9
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r9
    popq %r8
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rdi
    popq %rsi
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rsi
    popq %rdx
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rdx
    popq %rcx
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rcx
    popq %rax
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rax
    popfq
    .cfi_adjust_cfa_offset -8
    ret $128                        // pops the slot, then gives back the red zone
    .cfi_endproc
    .size kern_ap_stub, .-kern_ap_stub

    .section .note.GNU-stack,"",@progbits
